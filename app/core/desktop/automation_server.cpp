/*
 * Runs a socket through which whole-client tests drive the client, with one text answer for each
 * command. fromEnvironment makes the server only when the socket variable is set and listen
 * accepts the path. accept then gives each connection to an AutomationSession, which calls answer
 * with the commands it gets. answer sends wait and signin, which take time, to coroutines and the
 * others to run, which turns to the tray, the window, the driver or the router. The clock and
 * launched commands need m_clock and m_launcher, and answer with an error without them.
 */
#include "automation_server.h"

#include "core/desktop/automation_doubles.h"
#include "core/desktop/automation_protocol.h"
#include "core/desktop/automation_session.h"
#include "core/desktop/tray_controller.h"
#include "core/desktop/window_manager.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/connection_notifier.h"
#include "core/router.h"
#include "core/services/driven_clock.h"
#include "private_folder.h"

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

using automation::error;
using automation::ok;

constexpr std::chrono::milliseconds kPollInterval(20);

using Stat = struct stat;

// Equal as the protocol means it: numbers by value, colours whatever their
// spelling ("#rrggbb" or "#aarrggbb", either case).
bool sameValue(const QJsonValue &actual, const QJsonValue &expected)
{
    // Exact, with no tolerance: 1 matches 1.0, but a computed 0.30000000000000004 does not match
    // 0.3.
    if (actual.isDouble() && expected.isDouble())
        return actual.toDouble() == expected.toDouble();
    // Only the expected side decides that colours are meant. "#FF0000" matches "#ffff0000", as
    // both parse to opaque red; a text such as "#hello" is no colour and falls through to the
    // plain comparison.
    if (actual.isString() && expected.isString() && expected.toString().startsWith(u'#')) {
        const QColor wanted = QColor::fromString(expected.toString());
        if (wanted.isValid())
            return QColor::fromString(actual.toString()) == wanted;
    }
    return actual == expected;
}

// "first rest": the first word and what follows the blank after it.
std::pair<QString, QString> split(const QString &text)
{
    // Only the first blank counts and nothing is trimmed: "type field two words" gives "type" and
    // "field two words", and a second blank in a row stays at the start of the rest.
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return {text, QString()};
    return {text.left(blank), text.mid(blank + 1)};
}

} // namespace

AutomationServer::AutomationServer(
    ProviderContainer &container, TrayController &tray, WindowManager &window, QObject *parent)
    : QObject(parent),
      m_container(container),
      m_tray(tray),
      m_window(window),
      m_driver(window.window()),
      m_server(new QLocalServer(this))
{
    // Has to be set before listen, which applies it as it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(automation::kMaxClients);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several connections, so the queue is emptied.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    // The process is never torn down on its way out: the socket file goes here.
    connect(qApp, &QCoreApplication::aboutToQuit, m_server, &QLocalServer::close);
}

AutomationServer::~AutomationServer() = default;

// Null means that the variable is unset or empty, or that listen refused, which logs the reason;
// callers have to expect it.
std::unique_ptr<AutomationServer> AutomationServer::fromEnvironment(
    ProviderContainer &container, TrayController &tray, WindowManager &window)
{
    const QString path = qEnvironmentVariable(kSocketVariable);
    if (path.isEmpty())
        return nullptr;
    auto server = std::make_unique<AutomationServer>(container, tray, window);
    if (!server->listen(path))
        return nullptr;
    return server;
}

QString AutomationServer::socketPathProblem(const QString &path)
{
    if (!QDir::isAbsolutePath(path) || path.endsWith(u'/'))
        return QStringLiteral("not an absolute file path");
    // The same rule as for the client's own sockets: a real folder of ours
    // that nobody else may enter.
    const QString folder = QFileInfo(path).path();
    if (const QString problem = channel::privateFolderProblem(folder, channel::PrivateFolderUse::Check);
        !problem.isEmpty())
        return QStringLiteral("its folder: ") + problem;
    Stat fileStat {};
    // lstat does not follow links, so a symbolic link is refused even if it leads to a socket. If
    // nothing is there lstat fails and the path passes; an old socket passes too, as listen
    // removes it.
    if (::lstat(QFile::encodeName(path).constData(), &fileStat) == 0 && !S_ISSOCK(fileStat.st_mode))
        return QStringLiteral("something other than a socket is in its place");
    return {};
}

bool AutomationServer::listen(const QString &path)
{
    // Comes before removeServer, which deletes what is at the path: an ordinary file there must be
    // refused first.
    if (const QString problem = socketPathProblem(path); !problem.isEmpty()) {
        qWarning().noquote() << QStringLiteral("AutomationServer: refused socket %1: %2").arg(path, problem);
        return false;
    }
    // A socket left behind by a copy that died.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qWarning().noquote() << QStringLiteral("AutomationServer: listen failed: ") + m_server->errorString();
        return false;
    }
    // 0600 leaves reading and writing to the owner; on Linux connecting to a socket file needs
    // write permission. If it fails the server is closed again, so no socket stays open with other
    // permissions.
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        qWarning().noquote() << QStringLiteral("AutomationServer: cannot restrict the socket: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        m_server->close();
        return false;
    }
    return true;
}

void AutomationServer::accept(QLocalSocket *socket)
{
    if (m_clients >= automation::kMaxClients) {
        socket->write(error(QStringLiteral("too many clients")).toUtf8() + '\n');
        // Closes only after the buffered bytes are sent, so the refusal still reaches the client.
        socket->disconnectFromServer();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    ++m_clients;
    // A place is freed when the socket object is destroyed, not at the disconnect. With this as
    // context the connection ends with the server, so the lambda cannot touch a server that is
    // gone.
    connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
    new AutomationSession(socket, [this](QString command) { return answer(std::move(command)); });
}

// Takes the command by value: a coroutine may outlive the caller's string once it suspends.
QCoro::Task<QString> AutomationServer::answer(QString command)
{
    // The blank is part of the prefix, so a bare "wait" goes on to run and is answered as unknown.
    if (command.startsWith(QLatin1String("wait "))) {
        const QString answered = co_await waitFor(command.mid(5));
        co_return answered;
    }
    if (command.startsWith(QLatin1String("signin "))) {
        const QString answered = co_await signIn(command.mid(7));
        co_return answered;
    }
    co_return run(command);
}

// Tries whole lines first and then verbs with the right number of words, so "exists a b" matches
// nothing and ends as an unknown command.
QString AutomationServer::run(const QString &command)
{
    // The older commands, with their plain answers.
    if (command == QLatin1String("state"))
        return vpnConnectionStateText(m_container.read(connectionStateProvider));
    if (command.startsWith(QLatin1String("tray "))) {
        const QString text = command.mid(5);
        for (QAction *action : m_tray.menu()->actions()) {
            if (action->text() == text) {
                // Answered first: "Quit" may end the process.
                QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
                // Says that the item was found; its action has not run yet.
                return ok();
            }
        }
        return error(QStringLiteral("no tray item ") + text);
    }
    if (command == QLatin1String("window close")) {
        // As the window's own close button does; the pointer that pressed
        // it is no longer over the window.
        m_driver.movePointerAway();
        m_window.requestClose();
        return ok();
    }
    if (command == QLatin1String("window visible"))
        return m_window.isVisible() ? QStringLiteral("true") : QStringLiteral("false");
    if (command == QLatin1String("window minimized"))
        return m_window.isMinimized() ? QStringLiteral("true") : QStringLiteral("false");

    // "get title text" becomes verb "get", name "title" and rest "text".
    const auto [verb, arguments] = split(command);
    const auto [name, rest] = split(arguments);
    if (verb == QLatin1String("exists") && !name.isEmpty() && rest.isEmpty())
        return m_driver.exists(name);
    if (verb == QLatin1String("visible") && !name.isEmpty() && rest.isEmpty())
        return m_driver.visible(name);
    if (verb == QLatin1String("get") && !rest.isEmpty() && !rest.contains(u' '))
        return m_driver.get(name, rest);
    if (verb == QLatin1String("text") && !name.isEmpty() && rest.isEmpty())
        return m_driver.get(name, QStringLiteral("text"));
    if (verb == QLatin1String("click") && !name.isEmpty() && rest.isEmpty())
        return m_driver.click(name);
    // Looks for the blank and not for a rest, so "type field " with nothing after it is passed on
    // with an empty text, while "type field" is unknown.
    if (verb == QLatin1String("type") && !name.isEmpty() && arguments.contains(u' '))
        return m_driver.type(name, rest);
    if (verb == QLatin1String("key") && !arguments.isEmpty())
        return m_driver.key(arguments);
    if (verb == QLatin1String("clock") && name == QLatin1String("advance"))
        return advanceClock(rest);
    if (command == QLatin1String("focus"))
        return m_driver.focus();
    if (command == QLatin1String("launched"))
        return launched();
    if (verb == QLatin1String("screenshot") && !arguments.isEmpty())
        return m_driver.screenshot(arguments);
    if (verb == QLatin1String("go") || verb == QLatin1String("push") || verb == QLatin1String("pop")
        || verb == QLatin1String("route") || verb == QLatin1String("stack") || verb == QLatin1String("params"))
        return navigate(verb, arguments);
    if (verb.isEmpty())
        return error(QStringLiteral("empty command"));
    return error(QStringLiteral("unknown command"));
}

QString AutomationServer::navigate(const QString &verb, const QString &arguments)
{
    const std::shared_ptr<Router> router = m_container.read(routerProvider);
    if (verb == QLatin1String("route") && arguments.isEmpty())
        return ok(router->current().path);
    // What the current screen was handed: the route's keys from the navigation data.
    if (verb == QLatin1String("params") && arguments.isEmpty())
        return ok(QJsonObject::fromVariantMap(router->current().params));
    if (verb == QLatin1String("stack") && arguments.isEmpty()) {
        QJsonArray paths;
        for (const RouteLocation &location : router->stack())
            paths.append(location.path);
        return ok(paths);
    }
    if (verb == QLatin1String("pop") && arguments.isEmpty())
        return router->pop() ? ok() : error(QStringLiteral("only one screen is left"));
    // Reached by go and push, and by the others when they carry words they do not take, such as
    // "pop now"; those get the usage line.
    const auto [path, dataText] = split(arguments);
    if ((verb != QLatin1String("go") && verb != QLatin1String("push")) || !path.startsWith(u'/'))
        return error(QStringLiteral("usage: go|push /path [json object], pop, route, params, stack"));
    // Left out, the data is an empty object. An array or a number parses as JSON but is refused,
    // since the router takes a map.
    QJsonValue data = QJsonObject();
    if (!dataText.trimmed().isEmpty() && (!automation::parseJsonValue(dataText, &data) || !data.isObject()))
        return error(QStringLiteral("navigation data is not a JSON object"));
    if (verb == QLatin1String("go"))
        router->go(path, data.toObject().toVariantMap());
    else
        router->push(path, data.toObject().toVariantMap());
    return ok();
}

QCoro::Task<QString> AutomationServer::waitFor(QString arguments)
{
    // <name> <property> <json value> <timeout ms>; the value may hold blanks.
    const auto [name, afterName] = split(arguments);
    const auto [property, afterProperty] = split(afterName);
    // Reading the time-out from the end lets the value keep its blanks: for wait title text "a b"
    // 500 the last blank parts the value "a b" from 500.
    const qsizetype lastBlank = afterProperty.lastIndexOf(u' ');
    bool isNumber = false;
    const int timeoutMs = lastBlank < 0 ? -1 : afterProperty.mid(lastBlank + 1).toInt(&isNumber);
    QJsonValue expected;
    if (name.isEmpty() || property.isEmpty() || lastBlank < 0)
        co_return error(QStringLiteral("usage: wait <name> <property> <json value> <timeout ms>"));
    // 0 is allowed and means one read without waiting.
    if (!isNumber || timeoutMs < 0 || timeoutMs > automation::kMaxWaitMs)
        co_return error(QStringLiteral("the time-out must be 0 to %1 ms").arg(automation::kMaxWaitMs));
    if (!automation::parseJsonValue(afterProperty.left(lastBlank), &expected))
        co_return error(QStringLiteral("not a JSON value: ") + afterProperty.left(lastBlank));

    const QDeadlineTimer deadline(timeoutMs);
    QString last;
    while (true) {
        QJsonValue value;
        QString problem;
        // A failed read does not end the wait: the item may turn up later. Its reason is kept for
        // the time-out answer.
        if (m_driver.read(name, property, &value, &problem)) {
            if (sameValue(value, expected))
                co_return ok();
            last = QStringLiteral("%1.%2 is %3").arg(name, property, ok(value).mid(3));
        } else {
            last = problem;
        }
        // Checked after the read, so there is at least one, and last is filled by then.
        if (deadline.hasExpired())
            co_return error(QStringLiteral("timed out after %1 ms: %2").arg(timeoutMs).arg(last));
        // Suspends instead of blocking, so the event loop can go on and change the value waited
        // for.
        co_await m_life.guard(QCoro::sleepFor(kPollInterval));
    }
}

QString AutomationServer::advanceClock(const QString &milliseconds)
{
    if (!m_clock)
        return error(QStringLiteral("the clock is not driven (VESKVPN_AUTOMATION_CLOCK=driven)"));
    bool number = false;
    // An empty or non-numeric text leaves number false. The upper bound, 24 × 3600 × 1000 =
    // 86400000, is itself allowed.
    const qint64 by = milliseconds.toLongLong(&number);
    // At most a day per step: the timers that fall due run inside it.
    if (!number || by < 0 || by > 24LL * 3600 * 1000)
        return error(QStringLiteral("clock advance takes 0 to 86400000 milliseconds"));
    m_clock->advance(std::chrono::milliseconds(by));
    return ok();
}

QString AutomationServer::launched() const
{
    // An error and not an empty list, so that nothing opened and nothing recorded stay apart.
    if (!m_launcher)
        return error(QStringLiteral("links are opened for real (VESKVPN_AUTOMATION_LAUNCHER=record)"));
    return ok(QJsonArray::fromStringList(m_launcher->launched()));
}

QCoro::Task<QString> AutomationServer::signIn(QString arguments)
{
    // Split at the first blank, so a password may hold blanks.
    const auto [email, password] = split(arguments);
    if (email.isEmpty() || password.isEmpty())
        co_return error(QStringLiteral("usage: signin <e-mail> <password>"));
    QString problem;
    // login reports failure by throwing; caught here, it becomes an answer line and does not leave
    // through the session's task.
    try {
        co_await m_life.guard(m_container.notifier(authStateProvider).login(email, password));
    } catch (...) {
        problem = describeError(std::current_exception());
    }
    co_return problem.isEmpty() ? ok() : error(QStringLiteral("sign-in failed: ") + problem);
}

} // namespace vesk
