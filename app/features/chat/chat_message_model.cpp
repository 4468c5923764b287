/*
 * Holds the conversation as two parallel lists, the messages and their rendered blocks, and serves
 * both to the view by row. append() and setLinkColor() must keep the lists the same length, since
 * data() uses one row number for both.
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

QStringList ChatMessageModel::blocksOf(const ChatMessage &message) const
{
    // The user's own words stay plain text.
    return message.isUser ? QStringList() : ChatMarkdown::toHtmlBlocks(message.text, m_linkColor);
}

void ChatMessageModel::append(const ChatMessage &message)
{
    const int row = int(m_messages.size());
    beginInsertRows({}, row, row);
    // Both lists grow before endInsertRows(), because a view may read the new row as soon as it is
    // announced.
    m_messages.append(message);
    m_blocks.append(blocksOf(message));
    endInsertRows();
}

void ChatMessageModel::setLinkColor(const QColor &color)
{
    // Rendering parses each assistant message again, so an unchanged colour stops here.
    if (color == m_linkColor)
        return;
    m_linkColor = color;
    for (qsizetype row = 0; row < m_messages.size(); ++row)
        m_blocks[row] = blocksOf(m_messages.at(row));
    // Text and author are unaffected, so just the blocks role is announced; an empty list has no
    // last row to name.
    if (!m_messages.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_messages.size()) - 1), {BlocksRole});
}

} // namespace vesk
