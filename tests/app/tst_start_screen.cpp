#include "core/providers/provider_container.h"
#include "core/bridge/provider_scope.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

// The start screen's progress indicator animates only while the window
// shows: a client closed to the tray, or minimised, uses no CPU for it.
class TestStartScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void progressRunsOnlyWhileTheWindowShows_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("closed to the tray (hidden)") << false;
        QTest::newRow("minimised") << true;
    }

    void progressRunsOnlyWhileTheWindowShows()
    {
        QFETCH(bool, minimise);
        // As the app mounts its screens.
        vesk::ProviderContainer container;
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        vesk::ProviderScope::attach(view.engine(), &container);
        view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/features/onboarding/StartScreen.qml")));
        QVERIFY2(view.errors().isEmpty(), qPrintable(view.errors().value(0).toString()));
        auto *progress = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("startProgress"));
        QVERIFY(progress);

        view.show();
        QTRY_VERIFY(progress->property("running").toBool());
        if (minimise)
            view.showMinimized();
        else
            view.hide();
        QTRY_VERIFY(!progress->property("running").toBool());
        view.showNormal();
        QTRY_VERIFY(progress->property("running").toBool());
    }
};

QTEST_MAIN(TestStartScreen)
#include "tst_start_screen.moc"
