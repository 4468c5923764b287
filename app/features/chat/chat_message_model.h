#pragma once

#include "core/models/chat_message.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace vesk {

// The conversation for the chat list: the text, who wrote it, and for the
// assistant's messages their Markdown as rich text in pieces, made once when
// the message joins the list and kept: no colour is in it, so a change of
// look never makes it again.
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

private:
    QList<ChatMessage> m_messages;
    QList<QStringList> m_blocks;
};

} // namespace vesk
