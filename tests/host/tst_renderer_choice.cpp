#include "renderer_choice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using vesk::host::chooseRenderer;
using vesk::host::Renderer;

Q_DECLARE_METATYPE(Renderer)

// The renderer is picked from the machine's device folder and the user's
// environment; a folder of plain files stands in for /dev.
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
        QTest::newRow("a display without a GPU (simpledrm)")
            << QStringList {QStringLiteral("dri/card0")} << none << Renderer::Software;
        QTest::newRow("NVIDIA's driver without render nodes")
            << QStringList {QStringLiteral("nvidiactl")} << none << Renderer::QtDefault;
        QTest::newRow("OpenGL asked without a GPU")
            << none << QStringList {QStringLiteral("QSG_RHI_BACKEND=opengl")} << Renderer::QtDefault;
        QTest::newRow("a Qt Quick backend asked")
            << none << QStringList {QStringLiteral("QT_QUICK_BACKEND=rhi")} << Renderer::QtDefault;
        QTest::newRow("an empty variable asks nothing")
            << none << QStringList {QStringLiteral("QT_QUICK_BACKEND=")} << Renderer::Software;
        QTest::newRow("Mesa told to draw on the CPU")
            << gpu << QStringList {QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")} << Renderer::Software;
        QTest::newRow("Mesa told not to")
            << gpu << QStringList {QStringLiteral("LIBGL_ALWAYS_SOFTWARE=0")} << Renderer::QtDefault;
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
        for (const QString &device : devices) {
            QVERIFY(QDir(dev.path()).mkpath(QFileInfo(device).path()));
            QFile node(dev.filePath(device));
            QVERIFY(node.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment variables;
        for (const QString &entry : environment)
            variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QCOMPARE(chooseRenderer(variables, dev.path()), expected);
    }

    void aMissingDeviceFolderMeansNoGpu()
    {
        QCOMPARE(chooseRenderer({}, QStringLiteral("/nonexistent/dev")), Renderer::Software);
    }
};

QTEST_GUILESS_MAIN(TestRendererChoice)
#include "tst_renderer_choice.moc"
