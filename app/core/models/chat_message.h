#pragma once

#include <QString>

namespace vesk {

// One line of a conversation with the assistant.
struct ChatMessage
{
    QString text;
    // Otherwise the assistant wrote it.
    bool isUser = false;

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

} // namespace vesk
