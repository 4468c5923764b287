/*
 * Launches a server executable, learns its address from the first line it prints, and sends it
 * HTTP requests that return only once answered. The two classes are joined only by a string: a
 * test passes the process's base URL to the client, which puts it before each path. Construction
 * starts the process and blocks until the address is known, and destruction stops it. Start-up
 * failures and unanswered requests surface as std::runtime_error, while HTTP error statuses come
 * back as ordinary results.
 */
#pragma once

// The reference backend as a real process on loopback, with a blocking JSON
// client for tests.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/prctl.h>

namespace vesk::test {

class BackendProcess
{
public:
    // Starts veskvpn-backend on a free port with its data in `dataDir`
    // (a fresh temporary folder when empty).
    explicit BackendProcess(QStringList extraArguments = {}, QString dataDir = {})
    {
        if (dataDir.isEmpty()) {
            m_tempDir = std::make_unique<QTemporaryDir>();
            dataDir = m_tempDir->path();
        }
        // The folder and the argument list are kept so that a later start() runs on the same data
        // with the same options.
        m_dataDir = dataDir;
        m_arguments = QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir,
                          QStringLiteral("--dev-outbox")}
            + extraArguments;
        start();
    }

    ~BackendProcess() { stop(); }

    void start()
    {
        m_process = std::make_unique<QProcess>();
        // Separate channels keep error output out of the line parsed below and available for the
        // exception text.
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // A test that dies (a crash, a time-out) leaves no backend behind.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process->start(QStringLiteral(VESKVPN_BACKEND_PATH), m_arguments);
        if (!m_process->waitForStarted(10000))
            throw std::runtime_error("veskvpn-backend did not start");
        QDeadlineTimer deadline(15000);
        QByteArray line;
        // Output may arrive in pieces, so it is gathered until a newline shows up. Each wait lasts
        // at most 100 ms, so an early exit is noticed long before the 15 s are over.
        while (!line.contains('\n') && !deadline.hasExpired()) {
            m_process->waitForReadyRead(100);
            line += m_process->readAllStandardOutput();
            if (m_process->state() != QProcess::Running)
                throw std::runtime_error("veskvpn-backend exited: " + m_process->readAllStandardError().toStdString());
        }
        const QByteArray prefix = "listening on ";
        if (!line.startsWith(prefix))
            throw std::runtime_error("veskvpn-backend said: " + line.toStdString());
        // "listening on X" plus a newline yields X: the 13 characters of the prefix are cut and
        // the line end trimmed.
        m_baseUrl = QString::fromUtf8(line.mid(prefix.size()).trimmed());
    }

    // Does nothing when no process runs, so the destructor may follow an explicit stop().
    // Otherwise it asks politely, waits up to 5 s, then kills.
    void stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    // Port 0 is requested again, so the address can change: read baseUrl() afresh, since a
    // JsonHttp made earlier keeps the old one.
    void restart()
    {
        stop();
        start();
    }

    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    QString baseUrl() const { return m_baseUrl; }
    QString dataDir() const { return m_dataDir; }
    QString databasePath() const { return m_dataDir + QStringLiteral("/veskvpn.sqlite3"); }

private:
    // Null when the caller named a folder, which then outlives this object. Declared before the
    // process so that it is removed after it, also when the constructor throws.
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<QProcess> m_process;
    QString m_dataDir;
    QStringList m_arguments;
    QString m_baseUrl;
};

struct JsonReply
{
    // Stays 0 when no HTTP response came, such as on a refused connection.
    int status = 0;
    // Empty when the answer is not a JSON object; `raw` still holds the bytes.
    QJsonObject body;
    QByteArray raw;
};

// Blocking requests for tests: the event loop runs while waiting.
class JsonHttp
{
public:
    explicit JsonHttp(QString baseUrl) : m_baseUrl(std::move(baseUrl)) { }

    JsonReply call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
        const QString &bearer = {}, const QByteArray &rawBody = {}, const QHash<QByteArray, QByteArray> &headers = {})
    {
        QNetworkRequest request(QUrl(m_baseUrl + path));
        request.setRawHeader("Content-Type", "application/json");
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        // Set last, so a caller's header replaces the defaults above.
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setRawHeader(it.key(), it.value());
        // Raw bytes win over `body`, which lets a test send malformed JSON. An empty object sends
        // no bytes at all, not "{}".
        const QByteArray payload = !rawBody.isEmpty() ? rawBody
            : body.isEmpty()                          ? QByteArray()
                                                      : QJsonDocument(body).toJson(QJsonDocument::Compact);
        std::unique_ptr<QNetworkReply> reply(
            method == "GET" ? m_network.get(request) : m_network.sendCustomRequest(request, method, payload));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        // Both the reply and the timer quit the loop; this tells which one did.
        if (!reply->isFinished())
            throw std::runtime_error("no answer within 20 s: " + method.toStdString() + ' ' + path.toStdString());
        JsonReply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.raw = reply->readAll();
        result.body = QJsonDocument::fromJson(result.raw).object();
        return result;
    }

    JsonReply get(const QString &path, const QString &bearer = {}) { return call("GET", path, {}, bearer); }
    JsonReply post(const QString &path, const QJsonObject &body, const QString &bearer = {})
    {
        return call("POST", path, body, bearer);
    }

    // The newest one-time code the backend's development outbox holds for an
    // address (the backend runs with --dev-outbox).
    QString outboxCode(const QString &address)
    {
        return get(QStringLiteral("/dev/outbox?address=") + QString::fromLatin1(QUrl::toPercentEncoding(address)))
            .body.value(QStringLiteral("data"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("code"))
            .toString();
    }

private:
    QString m_baseUrl;
    QNetworkAccessManager m_network;
};

} // namespace vesk::test
