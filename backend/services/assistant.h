#pragma once

#include <QString>

namespace vesk::backend {

// VeskBot: answers common questions about the service in Markdown, by topic.
class Assistant
{
public:
    static QString answer(const QString &question);
};

} // namespace vesk::backend
