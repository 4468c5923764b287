#include "run_mode.h"
#include "tunnel_contract.h"

#include <QFile>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>

using namespace vesk;

namespace {

struct Action
{
    QString path;
    QString argv1;
    int annotations = 0;
};

// The policy's actions by id, with their exec annotations.
QMap<QString, Action> actionsOf(const QString &file)
{
    QFile policy(file);
    if (!policy.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, Action> actions;
    QString current;
    QXmlStreamReader xml(&policy);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("action")) {
            current = xml.attributes().value(QLatin1String("id")).toString();
            actions.insert(current, {});
        } else if (xml.isEndElement() && xml.name() == QLatin1String("action")) {
            current.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("annotate") && !current.isEmpty()) {
            const QString key = xml.attributes().value(QLatin1String("key")).toString();
            const QString value = xml.readElementText();
            Action &action = actions[current];
            ++action.annotations;
            if (key == QLatin1String("org.freedesktop.policykit.exec.path"))
                action.path = value;
            else if (key == QLatin1String("org.freedesktop.policykit.exec.argv1"))
                action.argv1 = value;
        }
    }
    if (xml.hasError())
        qWarning().noquote() << "the policy is not well-formed XML:" << xml.errorString();
    return xml.hasError() ? QMap<QString, Action> {} : actions;
}

} // namespace

Q_DECLARE_METATYPE(vesk::host::RunMode::Kind)

// The polkit policy lets the desktop user run exactly the two elevated roles
// the tunnel channel starts. It names them by the program's first argument,
// so a switch renamed in the contract but not in the policy would make every
// connect ask for a password polkit cannot grant, and a switch the executable
// does not read would open the desktop role as root.
class TestPackagingPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachActionNamesAContractSwitch_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<host::RunMode::Kind>("role");
        QTest::newRow("install") << "com.veskvpn.tunnel.install" << QString::fromLatin1(channel::tunnel::verb::kInstall)
                                 << host::RunMode::Kind::Install;
        QTest::newRow("remove") << "com.veskvpn.tunnel.remove" << QString::fromLatin1(channel::tunnel::verb::kRemove)
                                << host::RunMode::Kind::Remove;
    }

    void eachActionNamesAContractSwitch()
    {
        QFETCH(QString, action);
        QFETCH(QString, verb);
        QFETCH(host::RunMode::Kind, role);
        const QMap<QString, Action> actions = actionsOf(QStringLiteral(POLKIT_POLICY_PATH));
        QVERIFY2(actions.contains(action), qPrintable(action));
        const Action found = actions.value(action);
        QCOMPARE(found.argv1, verb);
        // (packaging_layout checks that the path is the installed program.)
        QVERIFY2(
            found.path.startsWith(u'/') && found.path.endsWith(QLatin1String("/zarphvpn")), qPrintable(found.path));
        QCOMPARE(found.annotations, 2);
        // And the executable reads that switch as the role the action is for.
        const QStringList arguments {found.path, found.argv1, QStringLiteral("/run/user/1000/veskvpn/veskvpn.conf")};
        QCOMPARE(host::parseRunMode(arguments).kind, role);
    }

    void nothingElseIsGranted()
    {
        const QMap<QString, Action> actions = actionsOf(QStringLiteral(POLKIT_POLICY_PATH));
        QCOMPARE(actions.keys(),
            (QStringList {QStringLiteral("com.veskvpn.tunnel.install"), QStringLiteral("com.veskvpn.tunnel.remove")}));
        // The service role is started by the service manager, never through polkit.
        for (const Action &action : actions)
            QVERIFY(action.argv1 != QLatin1String(channel::tunnel::verb::kService));
    }
};

QTEST_GUILESS_MAIN(TestPackagingPolicy)
#include "tst_packaging_policy.moc"
