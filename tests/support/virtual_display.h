#pragma once

// An X server of the test's own (Xvfb, which picks a free display number),
// for tests that need real windows: Material draws everything only with
// OpenGL, which Mesa gives under Xvfb. Stopped with the object.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <sys/prctl.h>

namespace vesk::test {

class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_problem = QStringLiteral("Xvfb is not installed (package xvfb)");
            return;
        }
        // Dies with the test, whatever ends it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(xvfb,
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QDeadlineTimer deadline(15000);
        QByteArray number;
        while (!number.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            number += m_process.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_problem
                = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
            stop();
            return;
        }
        m_display = u':' + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay() { stop(); }

    bool isRunning() const { return !m_display.isEmpty(); }
    // Why it is not running.
    QString problem() const { return m_problem; }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }

private:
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

    QProcess m_process;
    QString m_display;
    QString m_problem;
};

} // namespace vesk::test
