#pragma once

// The automation socket's line protocol: one command per line, answered by
// one line, "ok", "ok <JSON value>" or "error: <why>" (docs/automation.md).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

namespace vesk::automation {

// A longer line is answered with an error and skipped up to its end.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// Lines a client may queue behind a command that waits.
constexpr qsizetype kMaxQueuedBytes = 4 * kMaxLineBytes;
// Answers a client has not read yet; past this it is cut off.
constexpr qint64 kMaxUnreadAnswerBytes = 1024 * 1024;
constexpr int kMaxClients = 8;
constexpr int kMaxWaitMs = 30000;

inline QString ok()
{
    return QStringLiteral("ok");
}

// The value as compact JSON on one line (JSON escapes every line break).
inline QString ok(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return QStringLiteral("ok ") + QString::fromUtf8(array.mid(1, array.size() - 2));
}

inline QString error(const QString &why)
{
    QString line = QStringLiteral("error: ") + why;
    line.replace(u'\n', u' ');
    return line;
}

// A JSON value of any kind (the document form only takes arrays and objects).
inline bool parseJsonValue(const QString &text, QJsonValue *value)
{
    QJsonParseError problem {};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &problem);
    if (problem.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return false;
    *value = document.array().first();
    return true;
}

} // namespace vesk::automation
