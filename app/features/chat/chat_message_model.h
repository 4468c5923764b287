#pragma once

#include "core/models/chat_message.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QQmlEngine>

namespace vesk {

// The conversation for the chat list: the text, who wrote it, and for the
// assistant's messages their Markdown as rich text, one entry per block,
// made once per message (and again when the link colour changes) rather
// than on every delegate.
class ChatMessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat screen's view type owns its conversation")
public:
    enum Role { TextRole = Qt::UserRole + 1, IsUserRole, BlocksRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatMessage> &messages() const { return m_messages; }
    void append(const ChatMessage &message);
    void setLinkColor(const QColor &color);

private:
    QStringList blocksOf(const ChatMessage &message) const;

    QList<ChatMessage> m_messages;
    QList<QStringList> m_blocks;
    QColor m_linkColor {Qt::blue};
};

} // namespace vesk
