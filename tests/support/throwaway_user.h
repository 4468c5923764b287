#pragma once

// An unprivileged account of the test's own (root only), for running the
// real client as an ordinary user does and for playing the other user who
// attacks it. The account, and every path given to removeWithUser(), go with
// the object, however the test ended.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vesk::test {

class ThrowawayUser
{
public:
    ThrowawayUser()
    {
        if (::geteuid() != 0)
            return;
        const QString name = QStringLiteral("vskt%1").arg(QRandomGenerator::system()->bounded(1u << 30), 0, 36);
        if (QProcess::execute(QStringLiteral("useradd"),
                {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                    QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name})
            != 0)
            return;
        if (const passwd *account = ::getpwnam(name.toLocal8Bit().constData())) {
            m_name = name;
            m_uid = account->pw_uid;
            m_gid = account->pw_gid;
        }
    }
    ~ThrowawayUser()
    {
        for (const QString &path : std::as_const(m_leftovers)) {
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        if (!m_name.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_name});
    }
    ThrowawayUser(const ThrowawayUser &) = delete;
    ThrowawayUser &operator=(const ThrowawayUser &) = delete;

    bool exists() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Removed (recursively for a folder) when the account goes.
    void removeWithUser(const QString &path) { m_leftovers << path; }

    // Makes `process` run as this user, with no other groups; it also ends
    // with the test.
    void runAsThisUser(QProcess &process) const
    {
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        process.setChildProcessModifier([uid, gid] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }

private:
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QStringList m_leftovers;
};

} // namespace vesk::test
