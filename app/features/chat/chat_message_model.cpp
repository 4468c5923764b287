/*
 * Keeps two lists in step by row, the messages and their ready-made rich text, and serves both by
 * role. Rows are added only at the end.
 */
#include "chat_message_model.h"

#include "chat_markdown.h"

namespace vesk {

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const ChatMessage &message = m_messages.at(index.row());
    switch (role) {
    case TextRole:
        return message.text;
    case IsUserRole:
        return message.isUser;
    case BlocksRole:
        return m_blocks.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {{TextRole, "text"}, {IsUserRole, "isUser"}, {BlocksRole, "blocks"}};
}

void ChatMessageModel::append(const ChatMessage &message)
{
    // The user's own words stay plain text.
    QStringList blocks = message.isUser ? QStringList() : ChatMarkdown::toHtmlBlocks(message.text);
    const int row = int(m_messages.size());
    // The new row is the size before the append, so the first message announces row 0. Both lists
    // must grow before endInsertRows, when views may read the row and BlocksRole indexes m_blocks.
    beginInsertRows({}, row, row);
    m_messages.append(message);
    m_blocks.append(std::move(blocks));
    endInsertRows();
}

} // namespace vesk
