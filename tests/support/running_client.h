#pragma once

// The real client (zarphvpn) as a user runs it, for end-to-end tests: its own
// home and XDG folders (the runtime folder 0700), no session bus, a backend
// address, and its automation socket in the runtime folder. Under an X
// display when given one (Material needs Mesa's OpenGL there), else
// offscreen. Killed with the object or the test.

#include "support/automation_client.h"
#include "support/client_environment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace vesk::test {

class RunningClient
{
public:
    struct Options
    {
        QString backendUrl;
        // An X display (":5"); empty runs offscreen.
        QString display;
        bool automation = true;
        // Written to the client's preferences before it starts.
        QVariantMap preferences;
        // Where the socket is asked for; empty: automation.sock in the runtime folder.
        QString socketPath;
        // Keeps the client's log for errors() instead of passing it on.
        bool keepLog = false;
        // More variables, such as the stand-ins of a test build
        // (VESKVPN_AUTOMATION_TUNNEL=fake, VESKVPN_AUTOMATION_CLOCK=driven).
        QMap<QString, QString> environment;
        // The client's command line after the program.
        QStringList arguments;
    };

    explicit RunningClient(Options options) : m_options(std::move(options))
    {
        QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!m_options.preferences.isEmpty()) {
            QSettings preferences(preferencesPath(), QSettings::IniFormat);
            for (auto it = m_options.preferences.cbegin(); it != m_options.preferences.cend(); ++it)
                preferences.setValue(it.key(), it.value());
        }
    }
    ~RunningClient() { stop(); }

    QString home() const { return m_home.path(); }
    QString runtimeDir() const { return m_home.filePath(QStringLiteral("runtime")); }
    QString socketPath() const
    {
        return m_options.socketPath.isEmpty() ? m_home.filePath(QStringLiteral("runtime/automation.sock"))
                                              : m_options.socketPath;
    }
    QString preferencesPath() const { return m_home.filePath(QStringLiteral("config/veskvpn/veskvpn.conf")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = clientEnvironment(m_home);
        if (!m_options.display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), m_options.display);
        }
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("VESKVPN_API_BASE_URL"), m_options.backendUrl);
        // Nobody answers here: public IP lookups fail at once, on loopback.
        env.insert(QStringLiteral("VESKVPN_PUBLIC_IP_SERVICES"),
            QStringLiteral("http://127.0.0.1:9 http://127.0.0.1:9 http://127.0.0.1:9 http://127.0.0.1:9"));
        env.remove(QStringLiteral("VESKVPN_AUTOMATION_SOCKET"));
        if (m_options.automation)
            env.insert(QStringLiteral("VESKVPN_AUTOMATION_SOCKET"), socketPath());
        for (auto it = m_options.environment.cbegin(); it != m_options.environment.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    // Starts the client and, with automation, connects to its socket. A copy
    // that leaves at once because another one holds the machine-wide
    // single-instance guard (a test of someone else's) is started again
    // until the time is up.
    bool start(int timeoutMs = 30000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            if (startOnce(int(qMax<qint64>(1000, deadline.remainingTime()))))
                return true;
            const bool guarded = m_process.state() == QProcess::NotRunning
                && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
            if (!guarded || deadline.hasExpired())
                return false;
            QTest::qWait(500);
        }
    }

    // True once the client has ended (also when it already had: the event
    // loop of an automation request may have seen it go).
    bool waitForExit(int timeoutMs)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }

    // Why start() failed, for the test's message.
    QString whyNotStarted() const
    {
        if (m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0)
            return QStringLiteral("the client left at once: another copy on this machine holds the "
                                  "single-instance guard (a loopback port)");
        if (m_process.state() == QProcess::NotRunning)
            return QStringLiteral("the client ended with status %1").arg(m_process.exitCode());
        return QStringLiteral("the client never opened its automation socket");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_process; }
    // What the client logged so far (with keepLog).
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_log;
    }
    AutomationClient &automation() { return m_automation; }

private:
    bool startOnce(int timeoutMs)
    {
        m_process.setProcessEnvironment(environment());
        m_process.setProcessChannelMode(m_options.keepLog ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(ZARPHVPN_PATH), m_options.arguments);
        if (!m_process.waitForStarted(timeoutMs))
            return false;
        if (m_options.automation)
            return m_automation.connectTo(socketPath(), timeoutMs, &m_process);
        // Nothing to connect to: a copy that stays a while is the one.
        QTest::qWait(1000);
        return m_process.state() == QProcess::Running;
    }

    Options m_options;
    QTemporaryDir m_home;
    QProcess m_process;
    AutomationClient m_automation;
    QString m_log;
};

} // namespace vesk::test
