/*
 * Checks which of two renderers is chosen for a given set of device files and environment
 * variables. Each row of choice_data names devices and variables; choice() builds them as files in
 * a temporary folder and as a new environment, and chooseAsAUser then makes the choice with
 * ordinary rights. When the tests run as root, that choice is made in a child process and comes
 * back as its exit code.
 */
#include "renderer_choice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using vesk::host::chooseRenderer;
using vesk::host::Renderer;

// Registers the enum as a metatype, the form in which QTest keeps the columns of a data table.
Q_DECLARE_METATYPE(Renderer)

namespace {

// The choice as a plain user makes it: run as root (CI), in a child that
// has become nobody, since root may open any device.
Renderer chooseAsAUser(const QProcessEnvironment &environment, const QString &deviceRoot)
{
    // A plain user is already stopped by the file modes, so no child is needed.
    if (::geteuid() != 0)
        return chooseRenderer(environment, deviceRoot);
    constexpr uid_t kNobody = 65534;
    // Giving up root cannot be undone, because setresuid replaces the saved id too. A child does
    // it, and the parent stays as it was for the next rows.
    const pid_t child = ::fork();
    // The exit code carries the answer: 0 for QtDefault, 1 for Software, 2 if the identity could
    // not be changed. The child leaves through _exit, which skips the exit handlers and output
    // buffers copied from the parent.
    if (child == 0) {
        // The order matters: groups go first and the user id last, since without root's user id
        // the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        ::_exit(chooseRenderer(environment, deviceRoot) == Renderer::Software ? 1 : 0);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and code 2 all mean that no choice was made, so the
    // run is aborted instead of reporting either renderer.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
        qFatal("the choice could not be made as nobody");
    return WEXITSTATUS(status) == 1 ? Renderer::Software : Renderer::QtDefault;
}

} // namespace

// The renderer is picked from the machine's device folder and the user's
// environment; a folder of plain files stands in for /dev. A device named
// with ":locked" is one this user may not open.
class TestRendererChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<Renderer>("expected");
        const QStringList none;
        const QStringList gpu {QStringLiteral("dri/card0"), QStringLiteral("dri/renderD128")};
        QTest::newRow("no graphics device") << none << none << Renderer::Software;
        QTest::newRow("a GPU's render node") << gpu << none << Renderer::QtDefault;
        // A card node alone is not enough; compared with the row above, the render node makes the
        // difference.
        QTest::newRow("a display without a GPU (simpledrm)")
            << QStringList {QStringLiteral("dri/card0")} << none << Renderer::Software;
        QTest::newRow("NVIDIA's driver without render nodes")
            << QStringList {QStringLiteral("nvidiactl")} << none << Renderer::QtDefault;
        QTest::newRow("OpenGL asked without a GPU")
            << none << QStringList {QStringLiteral("QSG_RHI_BACKEND=opengl")} << Renderer::QtDefault;
        QTest::newRow("a Qt Quick backend asked")
            << none << QStringList {QStringLiteral("QT_QUICK_BACKEND=rhi")} << Renderer::QtDefault;
        // The variable is present but empty, and has to count the same as one that is not set.
        QTest::newRow("an empty variable asks nothing")
            << none << QStringList {QStringLiteral("QT_QUICK_BACKEND=")} << Renderer::Software;
        QTest::newRow("Mesa told to draw on the CPU")
            << gpu << QStringList {QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")} << Renderer::Software;
        QTest::newRow("Mesa told not to")
            << gpu << QStringList {QStringLiteral("LIBGL_ALWAYS_SOFTWARE=0")} << Renderer::QtDefault;
        QTest::newRow("a render node this user may not open") << QStringList {QStringLiteral("dri/card0"),
            QStringLiteral("dri/renderD128:locked")} << none << Renderer::Software;
        // The locked node is listed first, so one node that cannot be opened must not settle the
        // matter for the other.
        QTest::newRow("one of two render nodes open to this user")
            << QStringList {QStringLiteral("dri/renderD128:locked"), QStringLiteral("dri/renderD129")} << none
            << Renderer::QtDefault;
        QTest::newRow("NVIDIA's driver closed to this user")
            << QStringList {QStringLiteral("nvidiactl:locked")} << none << Renderer::Software;
        QTest::newRow("the user's choice over Mesa's")
            << gpu << QStringList {QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1"), QStringLiteral("QSG_RHI_BACKEND=opengl")}
            << Renderer::QtDefault;
    }

    void choice()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, environment);
        QFETCH(Renderer, expected);
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        // Folders anyone may list, as /dev and /dev/dri are.
        QVERIFY(QFile::setPermissions(dev.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                | QFile::ReadGroup | QFile::ExeGroup));
        // The folder exists in every row, so an empty dri folder has to count as no GPU too.
        QVERIFY(QDir(dev.path()).mkpath(QStringLiteral("dri")));
        for (const QString &entry : devices) {
            // For example, dri/renderD128:locked gives the file name dri/renderD128 and sets
            // locked.
            const QString device = entry.section(QLatin1Char(':'), 0, 0);
            const bool locked = entry.endsWith(QLatin1String(":locked"));
            QFile node(dev.filePath(device));
            QVERIFY(node.open(QIODevice::WriteOnly));
            node.close();
            const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                | QFile::ReadOther | QFile::WriteOther;
            // A locked node has no permission bits, which keeps out even its owner, but not root.
            QVERIFY(node.setPermissions(locked ? QFile::Permissions() : open));
        }
        QProcessEnvironment variables;
        // Splits at the first equals sign, so a value may contain more of them, and
        // QT_QUICK_BACKEND= is inserted with an empty value.
        for (const QString &entry : environment)
            variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QCOMPARE(chooseAsAUser(variables, dev.path()), expected);
    }

    void aMissingDeviceFolderMeansNoGpu()
    {
        // No file modes are involved here, so the choice is made directly, even as root.
        QCOMPARE(chooseRenderer({}, QStringLiteral("/nonexistent/dev")), Renderer::Software);
    }
};

QTEST_GUILESS_MAIN(TestRendererChoice)
#include "tst_renderer_choice.moc"
