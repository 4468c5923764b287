/*
 * Binds QML to the Snackbar object of the VeskVPN module and checks that messages shown from C++
 * reach it through the container attached to the engine, and that an engine without a container is
 * refused.
 */
#include "core/providers/provider_container.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/shell_providers.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace vesk;

// QML reads cells through typed objects bound to the engine's container.
class TestQmlCells : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qmlBindingsFollowACell()
    {
        ProviderContainer container;
        QQmlEngine engine;
        // Needed before setData(), which has to resolve the VeskVPN import.
        engine.addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(&engine, &container);

        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import VeskVPN
            QtObject {
                property string text: Snackbar.text
                property bool isError: Snackbar.isError
                property int serial: Snackbar.serial
            })",
            QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("text").toString(), QString());

        showTransientMessage(container, QStringLiteral("Saved"));
        // Read without waiting, so the message must reach the binding synchronously.
        QCOMPARE(object->property("text").toString(), QStringLiteral("Saved"));
        // The second message repeats the text, so only the serial, one higher, tells QML that
        // there is something new to show.
        const int first = object->property("serial").toInt();

        showTransientMessage(container, QStringLiteral("Saved"), true);
        QCOMPARE(object->property("serial").toInt(), first + 1); // the same text shows again
        QVERIFY(object->property("isError").toBool());
    }

    void engineWithoutContainerIsAClearError()
    {
        QQmlEngine engine;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ProviderScope::of(&engine));
    }
};

QTEST_MAIN(TestQmlCells)
#include "tst_qml_cells.moc"
