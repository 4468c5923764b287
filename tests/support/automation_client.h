#pragma once

// The client's automation socket (docs/automation.md) from a QtTest test:
// one request at a time, each answer awaited for a bounded time while the
// test's own event loop keeps running (so it also works against a server in
// the same process).

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QTest>

namespace vesk::test {

class AutomationClient
{
public:
    static constexpr int kAnswerMs = 20000;

    // Tries until the socket answers, the time is up or `process` ended.
    bool connectTo(const QString &path, int timeoutMs = 20000, const QProcess *process = nullptr)
    {
        const QDeadlineTimer deadline(timeoutMs);
        m_socket.abort(); // a connection to an earlier run of the client
        while (!deadline.hasExpired()) {
            if (process && process->state() == QProcess::NotRunning)
                return false;
            m_socket.connectToServer(path);
            if (m_socket.waitForConnected(200))
                return true;
            m_socket.abort();
            QTest::qWait(50);
        }
        return false;
    }

    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    QLocalSocket &socket() { return m_socket; }

    // The raw answer line; empty when none came in time.
    QString request(const QString &command, int timeoutMs = kAnswerMs)
    {
        m_socket.write(command.toUtf8() + '\n');
        m_socket.flush();
        return readAnswer(timeoutMs);
    }

    QString readAnswer(int timeoutMs = kAnswerMs)
    {
        // No answer in time leaves the line empty.
        (void)QTest::qWaitFor(
            [this] { return m_socket.canReadLine() || m_socket.state() != QLocalSocket::ConnectedState; }, timeoutMs);
        m_last = QString::fromUtf8(m_socket.readLine()).trimmed();
        return m_last;
    }

    // The answer's value ("ok <json>"); undefined after an error.
    QJsonValue value(const QString &command)
    {
        const QString answer = request(command);
        if (!answer.startsWith(QLatin1String("ok ")))
            return QJsonValue(QJsonValue::Undefined);
        const QJsonDocument document = QJsonDocument::fromJson("[" + answer.mid(3).toUtf8() + "]");
        return document.array().isEmpty() ? QJsonValue(QJsonValue::Undefined) : document.array().first();
    }

    QJsonValue get(const QString &name, const QString &property)
    {
        return value(QStringLiteral("get %1 %2").arg(name, property));
    }
    bool click(const QString &name) { return request(QStringLiteral("click ") + name) == QLatin1String("ok"); }
    bool waitFor(const QString &name, const QString &property, const QJsonValue &expected, int timeoutMs = 10000)
    {
        const QByteArray json = QJsonDocument(QJsonArray {expected}).toJson(QJsonDocument::Compact);
        const QString command = QStringLiteral("wait %1 %2 %3 %4")
                                    .arg(name, property, QString::fromUtf8(json.mid(1, json.size() - 2)))
                                    .arg(timeoutMs);
        return request(command, timeoutMs + kAnswerMs) == QLatin1String("ok");
    }
    bool screenshot(const QString &path)
    {
        return request(QStringLiteral("screenshot ") + path) == QLatin1String("ok");
    }

    // The last answer, for failure messages.
    QString last() const { return m_last; }
    QByteArray lastUtf8() const { return m_last.toUtf8(); }

private:
    QLocalSocket m_socket;
    QString m_last;
};

} // namespace vesk::test
