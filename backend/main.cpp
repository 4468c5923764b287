// veskvpn-backend: the provider's REST API on loopback, for development,
// tests and the client's built-in default address.
#include "backend.h"
#include "crypto/crypto.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

using namespace vesk::backend;

namespace {

// Ends the process with status 2 after one line on standard error. Callers count on it not coming
// back: right after a failed check they use the value as if it were good, so it must not be turned
// into something that returns. std::exit runs no destructors of local objects, so whatever the
// callers hold on the stack is left as it is.
void fail(const QString &message)
{
    QTextStream(stderr) << "veskvpn-backend: " << message << Qt::endl;
    std::exit(2);
}

// "ID=VALUE" pairs of the repeatable per-server options.
QHash<qint64, QString> perServer(const QStringList &values, const QString &option)
{
    // Stays empty when the option was not given.
    QHash<qint64, QString> map;
    for (const QString &value : values) {
        bool ok = false;
        // Only the first "=" separates: "3=a=b" gives id 3 and the value "a=b". Without any "=",
        // as in "3", the rest is empty and the pair is refused. The id need only be a whole
        // number; whether such a server exists is not checked here.
        const qint64 id = value.section(u'=', 0, 0).toLongLong(&ok);
        const QString rest = value.section(u'=', 1);
        if (!ok || rest.isEmpty())
            fail(QStringLiteral("--%1 takes SERVER_ID=VALUE, not %2").arg(option, value));
        // A repeated id replaces the earlier value, so the last one on the command line wins.
        map.insert(id, rest);
    }
    return map;
}

// Turns rule text into a ThrottleRule; `option` only names the culprit in the error message. The
// built-in defaults pass through here too, since parse() hands them to the command line parser as
// text.
ThrottleRule parseRule(const QString &text, const QString &option)
{
    // Empty parts are kept, so "5//60" or an empty text yields a part that is no number and is
    // refused below.
    const QStringList parts = text.split(u'/');
    QList<int> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok || number < 0)
            fail(QStringLiteral("--%1 takes LIMIT/WINDOW[/LOCK/MAX_LOCK] in seconds, not %2").arg(option, text));
        numbers << number;
    }
    // Two numbers or four, nothing between: "5/60" is a limit and a window, "5/60/30/600" adds the
    // first and the longest lock. A lock without its maximum, "5/60/30", is refused.
    if (numbers.size() != 2 && numbers.size() != 4)
        fail(QStringLiteral("--%1 takes LIMIT/WINDOW[/LOCK/MAX_LOCK] in seconds, not %2").arg(option, text));
    // With two numbers both lock times stay 0. With four, the maximum is raised to the first lock
    // if it is smaller: "5/60/30/10" becomes a lock of 30 with a maximum of 30.
    ThrottleRule rule {numbers.at(0), numbers.at(1), 0, 0};
    if (numbers.size() == 4)
        rule = {numbers.at(0), numbers.at(1), numbers.at(2), std::max(numbers.at(2), numbers.at(3))};
    // A limit of 0 turns the rule off, so its window does not matter and "0/0" is accepted, while
    // "5/0" is not.
    if (rule.limit > 0 && rule.windowSeconds <= 0)
        fail(QStringLiteral("--%1 needs a window of at least one second").arg(option));
    return rule;
}

// Works in three steps that must keep their order: every option is registered, the command line is
// processed, then each value is converted and range-checked into BackendOptions. The first bad
// value ends the process through fail(), so what is returned has passed all the checks below.
BackendOptions parse(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Vesk VPN provider API on loopback."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free port)."),
        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"), QStringLiteral("Folder of the database."), QStringLiteral("dir"));
    const QCommandLineOption cert(
        QStringLiteral("tls-cert"), QStringLiteral("PEM certificate: serve HTTPS."), QStringLiteral("file"));
    const QCommandLineOption key(
        QStringLiteral("tls-key"), QStringLiteral("PEM private key for --tls-cert."), QStringLiteral("file"));
    const QCommandLineOption outbox(
        QStringLiteral("dev-outbox"), QStringLiteral("Keep one-time codes at GET /api/dev/outbox and log them."));
    const QCommandLineOption noChat(QStringLiteral("disable-chat"), QStringLiteral("The assistant answers 503."));
    const QCommandLineOption seed(QStringLiteral("seed-demo"), QStringLiteral("Create the demo accounts."));
    const QCommandLineOption demoPassword(QStringLiteral("demo-password"),
        QStringLiteral("Password of the demo accounts."), QStringLiteral("password"), QStringLiteral("demo-password"));
    const QCommandLineOption codeLifetime(QStringLiteral("code-lifetime"),
        QStringLiteral("Seconds a one-time code stays valid."), QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption codeResend(QStringLiteral("code-resend-interval"),
        QStringLiteral("Seconds before another code may be sent."), QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption freeCap(QStringLiteral("free-cap-minutes"), QStringLiteral("Length of a free session."),
        QStringLiteral("minutes"), QStringLiteral("60"));
    // The order matters: each entry is matched by position with the pointer in freeValues further
    // down. An option added, removed or moved here needs the same change there.
    const QList<QCommandLineOption> freeLimits {
        {QStringLiteral("free-grace-seconds"), QStringLiteral("Seconds a free session outlives its cap (default 120)."),
            QStringLiteral("seconds"), QStringLiteral("120")},
        {QStringLiteral("free-sweep-seconds"),
            QStringLiteral("Seconds between sweeps of ended free sessions (default 30)."), QStringLiteral("seconds"),
            QStringLiteral("30")},
        {QStringLiteral("free-grants-per-minute"),
            QStringLiteral("Free sessions granted per minute per source address, an IPv6 one by its /64 (0: no limit; "
                           "default 20)."),
            QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("free-device-grants-per-minute"),
            QStringLiteral("Free sessions granted per minute per device id, or per device key when one is shown (0: no "
                           "limit; default 6)."),
            QStringLiteral("n"), QStringLiteral("6")},
        {QStringLiteral("free-sessions-per-address"),
            QStringLiteral("Live free sessions per source address (0: no limit; default 32)."), QStringLiteral("n"),
            QStringLiteral("32")},
        {QStringLiteral("free-sessions-per-device"),
            QStringLiteral(
                "Live free sessions per device id among callers that show no device key (0: no limit; default 2)."),
            QStringLiteral("n"), QStringLiteral("2")},
        {QStringLiteral("free-load-percent"),
            QStringLiteral("Grant free sessions only while a server is below this share of its max_peers; the rest is "
                           "kept for Premium (default 80)."),
            QStringLiteral("percent"), QStringLiteral("80")},
    };
    // May be given several times, once per server, like --server-endpoint below; perServer()
    // splits the pairs.
    const QCommandLineOption device(QStringLiteral("server-device"),
        QStringLiteral("Carry a server's peers on a real WireGuard device."), QStringLiteral("id=uapi-socket"));
    const QCommandLineOption endpoint(QStringLiteral("server-endpoint"),
        QStringLiteral("Endpoint written into a server's configurations."), QStringLiteral("id=ip:port"));
    // The defaults of this and the next five options equal those of ConnectionLimits (64 * 1024 is
    // 65536, 16 * 1024 is 16384), with the two times in seconds instead of milliseconds. Because
    // an option always yields a value, the number written here is the one that reaches
    // BackendOptions when nothing is given.
    const QCommandLineOption maxBody(QStringLiteral("max-body-bytes"),
        QStringLiteral("Largest request body; a larger one is refused (413) before it is read."),
        QStringLiteral("bytes"), QStringLiteral("65536"));
    const QCommandLineOption maxHead(QStringLiteral("max-header-bytes"),
        QStringLiteral("Largest request line and headers together (431 above it)."), QStringLiteral("bytes"),
        QStringLiteral("16384"));
    const QCommandLineOption requestTimeout(QStringLiteral("request-timeout"),
        QStringLiteral("Seconds a client has to send one request, head and body, from its connection or its first "
                       "byte; then 408 and the connection closes."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption idleTimeout(QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a kept-alive connection may wait for its next request."), QStringLiteral("seconds"),
        QStringLiteral("30"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
        QStringLiteral("Open connections in total; more are answered 503 and closed."), QStringLiteral("count"),
        QStringLiteral("512"));
    const QCommandLineOption maxPerAddress(QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections from one source (an IPv4 address or an IPv6 /64); more are answered "
                       "503 and closed."),
        QStringLiteral("count"), QStringLiteral("64"));
    // An option has to be registered before process() runs, or the parser rejects it as unknown.
    // The throttle rules and the three options after them are added one by one further down.
    parser.addOptions({listen, port, dataDir, cert, key, outbox, noChat, seed, demoPassword, codeLifetime, codeResend,
        freeCap, device, endpoint, maxBody, maxHead, requestTimeout, idleTimeout, maxConnections, maxPerAddress});
    parser.addOptions(freeLimits);
    // Limits against guessing and flooding: "LIMIT/WINDOW[/LOCK[/MAX_LOCK]]",
    // seconds; reaching LIMIT locks for LOCK, doubling with each further lock
    // up to MAX_LOCK; without LOCK the rest of the window is refused.
    const auto rule = [&](const char *name, const char *what, const ThrottleRule &fallback) {
        // Writes the built-in rule in the syntax parseRule() reads, so the help text and the value
        // used when the option is absent come from one source. A limit of 10, a window of 600 and
        // no lock give "10/600"; with a lock of 30 up to 900 it is "10/600/30/900".
        const QString defaults
            = QStringLiteral("%1/%2%3")
                  .arg(fallback.limit)
                  .arg(fallback.windowSeconds)
                  .arg(fallback.lockSeconds > 0
                          ? QStringLiteral("/%1/%2").arg(fallback.lockSeconds).arg(fallback.maxLockSeconds)
                          : QString());
        const QCommandLineOption option(QString::fromLatin1(name),
            QString::fromLatin1(what)
                + QStringLiteral(" (LIMIT/WINDOW[/LOCK/MAX_LOCK] in seconds; a LIMIT of 0 turns it off; default %1).")
                      .arg(defaults),
            QStringLiteral("rule"), defaults);
        // Registering is a side effect of calling the lambda; the returned copy is kept only to
        // look the value up by name later.
        parser.addOption(option);
        return option;
    };
    // A default-constructed BackendOptions, read only for its built-in throttle rules; the object
    // that is filled and returned is a separate one.
    const BackendOptions fallback;
    const QCommandLineOption codeFailures = rule("code-failures",
        "Wrong one-time codes per account and purpose, across codes, before a lock", fallback.codeFailures);
    const QCommandLineOption codeSends
        = rule("code-sends", "One-time codes sent per account and purpose", fallback.codeSends);
    const QCommandLineOption sourceCodeSends = rule("source-code-sends",
        "One-time codes sent (sign-up, resend, recovery) for one source address (IPv6: its /64), any account",
        fallback.sourceCodeSends);
    const QCommandLineOption loginFailures
        = rule("login-failures", "Wrong passwords per account before a lock", fallback.loginFailures);
    const QCommandLineOption sourceFailures = rule("source-failures",
        "Wrong codes and passwords from one source address (IPv6: its /64)", fallback.sourceFailures);
    const QCommandLineOption sourceHashes = rule(
        "source-hashes", "Sign-ins and registrations (password hashes) from one source address", fallback.sourceHashes);
    // The 0 is passed on unchanged; the Accounts constructor turns it into the number of cores,
    // held between 1 and 4.
    const QCommandLineOption hashThreads(QStringLiteral("hash-threads"),
        QStringLiteral("Threads that hash passwords (each hash takes 64 MiB; 0: one per core, at most 4)."),
        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOption(hashThreads);
    const QCommandLineOption hashQueue(QStringLiteral("hash-queue"),
        QStringLiteral("Password hashes waiting or running at most; more are refused with 429 (default 256)."),
        QStringLiteral("count"), QStringLiteral("256"));
    parser.addOption(hashQueue);
    // Past this number registerAccount() still gives its usual answer but records no further
    // sign-up for the address.
    const QCommandLineOption pendingSignUps(QStringLiteral("pending-signups"),
        QStringLiteral("Sign-ups of one address under way at once, each with its own password and code (default 5)."),
        QStringLiteral("count"), QStringLiteral("5"));
    parser.addOption(pendingSignUps);
    // Does not return for --help or for an unknown option: Qt prints its text and exits by itself,
    // without going through fail().
    parser.process(app);

    BackendOptions options;
    options.listenAddress = QHostAddress(parser.value(listen));
    // QHostAddress parses literal addresses only and looks nothing up, so a host name such as
    // "localhost" comes out null and is refused.
    if (options.listenAddress.isNull())
        fail(QStringLiteral("--listen needs an IP address"));
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // The range is checked before the cast to 16 bits, which would otherwise wrap: 65536 would
    // become 0 and quietly mean "any free port".
    if (!ok || portNumber > 65535)
        fail(QStringLiteral("--port needs a number from 0 to 65535"));
    options.port = static_cast<quint16>(portNumber);
    // GenericDataLocation is the shared data folder and carries no application name, so the
    // program's own folder is appended here. A folder given by hand is used as it is.
    options.dataDir = parser.isSet(dataDir)
        ? parser.value(dataDir)
        : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
              .filePath(QStringLiteral("veskvpn-backend"));
    options.tlsCertificate = parser.value(cert);
    options.tlsKey = parser.value(key);
    // True when exactly one of the two is empty. Both empty means plain HTTP; the files themselves
    // are not opened here.
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty())
        fail(QStringLiteral("--tls-cert and --tls-key go together"));
    options.devOutbox = parser.isSet(outbox);
    options.chatEnabled = !parser.isSet(noChat);
    options.seedDemo = parser.isSet(seed);
    options.demoPassword = parser.value(demoPassword);
    options.codeLifetimeSeconds = parser.value(codeLifetime).toInt();
    options.codeResendSeconds = parser.value(codeResend).toInt();
    options.freeCapMinutes = parser.value(freeCap).toInt();
    // Only the resend interval may be 0. A lifetime or session length that is not a number reads
    // as 0 and is refused by the same test.
    if (options.codeLifetimeSeconds <= 0 || options.codeResendSeconds < 0 || options.freeCapMinutes <= 0)
        fail(QStringLiteral("code and session times must be positive numbers"));
    // Same order as freeLimits, entry for entry; the loop below writes through these pointers and
    // has no other link between an option and its field.
    int *const freeValues[] = {&options.freeGraceSeconds, &options.freeSweepSeconds, &options.freeGrantsPerMinute,
        &options.freeDeviceGrantsPerMinute, &options.freeSessionsPerAddress, &options.freeSessionsPerDevice,
        &options.freeLoadPercent};
    for (qsizetype i = 0; i < freeLimits.size(); ++i) {
        const int value = parser.value(freeLimits.at(i)).toInt(&ok);
        if (!ok || value < 0)
            fail(QStringLiteral("--%1 needs a number of 0 or more").arg(freeLimits.at(i).names().constFirst()));
        *freeValues[i] = value;
    }
    // The loop lets 0 through because it means "no limit" for the four grant and session counts.
    // These two have a narrower range, so they are checked again.
    if (options.freeSweepSeconds == 0 || options.freeLoadPercent == 0 || options.freeLoadPercent > 100)
        fail(QStringLiteral("--free-sweep-seconds needs at least 1, --free-load-percent 1 to 100"));
    // The name is repeated as text only for error messages and must match the one registered
    // above.
    options.codeFailures = parseRule(parser.value(codeFailures), QStringLiteral("code-failures"));
    options.codeSends = parseRule(parser.value(codeSends), QStringLiteral("code-sends"));
    options.sourceCodeSends = parseRule(parser.value(sourceCodeSends), QStringLiteral("source-code-sends"));
    options.loginFailures = parseRule(parser.value(loginFailures), QStringLiteral("login-failures"));
    options.sourceFailures = parseRule(parser.value(sourceFailures), QStringLiteral("source-failures"));
    options.sourceHashes = parseRule(parser.value(sourceHashes), QStringLiteral("source-hashes"));
    options.hashThreads = parser.value(hashThreads).toInt(&ok);
    if (!ok || options.hashThreads < 0 || options.hashThreads > 64)
        fail(QStringLiteral("--hash-threads needs a number from 0 to 64"));
    options.maxPendingHashes = parser.value(hashQueue).toInt(&ok);
    // At least 1, because Accounts::reserveHash() refuses once the pending count reaches this
    // number: with 0 the very first hash would already be turned away.
    if (!ok || options.maxPendingHashes < 1)
        fail(QStringLiteral("--hash-queue needs a positive number"));
    options.maxPendingRegistrations = parser.value(pendingSignUps).toInt(&ok);
    // With 0 no sign-up could ever be recorded, since registerAccount() stores one only while
    // fewer than this many are under way.
    if (!ok || options.maxPendingRegistrations < 1 || options.maxPendingRegistrations > 100)
        fail(QStringLiteral("--pending-signups needs a number from 1 to 100"));
    // Reads a number from 1 to `highest`. It parses 64 bits wide, so an oversized input is caught
    // by the range test, and the upper bounds used below keep the casts to int from losing
    // anything. Its own `ok` hides the outer one.
    const auto positive = [&](const QCommandLineOption &option, qint64 highest) {
        bool ok = false;
        const qint64 value = parser.value(option).toLongLong(&ok);
        if (!ok || value <= 0 || value > highest)
            fail(QStringLiteral("--%1 needs a number from 1 to %2").arg(option.names().constFirst()).arg(highest));
        return value;
    };
    options.maxBodyBytes = positive(maxBody, qint64(1) << 30);
    options.maxHeadBytes = positive(maxHead, 1 << 20);
    // 3600 seconds are 3,600,000 milliseconds, which still fits easily in the int that
    // ConnectionLimits uses for its times.
    options.requestTimeoutSeconds = static_cast<int>(positive(requestTimeout, 3600));
    options.idleTimeoutSeconds = static_cast<int>(positive(idleTimeout, 3600));
    options.maxConnections = static_cast<int>(positive(maxConnections, 1 << 20));
    options.maxConnectionsPerAddress = static_cast<int>(positive(maxPerAddress, 1 << 20));
    // values() returns each occurrence of a repeated option, where value() would give only the
    // last.
    options.serverDevices = perServer(parser.values(device), QStringLiteral("server-device"));
    options.serverEndpoints = perServer(parser.values(endpoint), QStringLiteral("server-endpoint"));
    return options;
}

} // namespace

// Nothing is opened until the command line has been accepted. Any failure of start-up that is
// noticed here leaves through fail() with status 2, and otherwise the event loop decides the exit
// status.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veskvpn-backend"));
    // Has to come before the Backend exists: the Accounts constructor already makes a random token
    // and hashes it.
    if (!Crypto::initialize())
        fail(QStringLiteral("libsodium failed to start"));
    const BackendOptions options = parse(app);
    try {
        // Declared inside the try block so that an exception from its constructor is reported
        // below, and after `app`, so that on a normal return it is destroyed while the application
        // object still exists.
        Backend backend(options);
        // The port actually in use, with 0 standing for failure. The address line below prints
        // this number and not options.port, which may be 0 when any free port was asked for.
        const quint16 port = backend.listen();
        if (port == 0)
            fail(QStringLiteral("cannot listen on %1:%2").arg(options.listenAddress.toString()).arg(options.port));
        const bool tls = !options.tlsCertificate.isEmpty();
        // The first line on standard output tells scripts and tests where to go.
        QTextStream(stdout) << "listening on " << (tls ? "https" : "http") << "://"
                            << (options.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                                       ? QStringLiteral("[%1]").arg(options.listenAddress.toString())
                                       : options.listenAddress.toString())
                            << ':' << port << "/api" << Qt::endl;
        return app.exec();
    } catch (const std::exception &e) {
        // Turns an exception into the same one-line message and status 2 as a bad option, instead
        // of an abort.
        fail(QString::fromUtf8(e.what()));
    }
    // Not reached while fail() exits. If it ever returned, main would otherwise end with an
    // implicit 0 and report success.
    return 1;
}
