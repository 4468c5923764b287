#pragma once

#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

namespace vesk {

// What the settings screen shows and does. Every switch and choice reads
// and writes the settings cell, so the tray, the connect page and the next
// start see a change at once; the screen keeps nothing of its own.
class SettingsView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The sign-in state's phase: "loading", "error" or "value".
    Q_PROPERTY(QString authPhase READ authPhase NOTIFY accountChanged)
    Q_PROPERTY(QString authError READ authError NOTIFY accountChanged)
    // The account card: the plan in capitals ("FREE" when none is known).
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY accountChanged)
    Q_PROPERTY(bool premium READ premium NOTIFY accountChanged)
    Q_PROPERTY(QString devicesAllowed READ devicesAllowed NOTIFY accountChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY settingsChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY settingsChanged)
    Q_PROPERTY(bool lanAccess READ lanAccess NOTIFY settingsChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY settingsChanged)
    Q_PROPERTY(QString dnsServers READ dnsServers NOTIFY settingsChanged)
    // "light", "dark" or "system".
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY settingsChanged)
    // The DNS dialog's chips: {label, text} in their order.
    Q_PROPERTY(QVariantList dnsPresets READ dnsPresets CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString wireGuardUrl READ wireGuardUrl CONSTANT)
public:
    // The release the package carries (the project's version).
    static QString appVersion();

    explicit SettingsView(QObject *parent = nullptr);
    ~SettingsView() override;

    QString authPhase() const { return m_authPhase; }
    QString authError() const { return m_authError; }
    QString planLabel() const { return m_planLabel; }
    bool premium() const { return m_premium; }
    QString devicesAllowed() const { return m_devicesAllowed; }
    bool autoConnect() const { return m_autoConnect; }
    bool killSwitch() const { return m_killSwitch; }
    bool lanAccess() const { return m_lanAccess; }
    bool startAtLogin() const { return m_startAtLogin; }
    QString dnsServers() const { return m_dnsServers; }
    QString themeMode() const { return m_themeMode; }
    QVariantList dnsPresets() const;
    QString version() const { return appVersion(); }
    QString wireGuardUrl() const;

    void attach(ProviderContainer &container);

    // "1 device allowed", "3 devices allowed" (0 and 1 take the singular).
    static QString _devicesAllowedText(int count);
    // The entries of a DNS text that are not IP addresses, as typed
    // (trimmed); blanks between commas are skipped.
    static QStringList _nonAddressEntries(const QString &dnsServers);

    // Below the DNS field: which entries are not IP addresses, or nothing.
    Q_INVOKABLE QString dnsHint(const QString &dnsServers) const;

    Q_INVOKABLE void setAutoConnect(bool value);
    Q_INVOKABLE void setKillSwitch(bool value);
    Q_INVOKABLE void setLanAccess(bool value);
    // Writes or removes the desktop's autostart entry; a failure is told in
    // a transient message and the switch stays as it was.
    Q_INVOKABLE void setStartAtLogin(bool value);
    Q_INVOKABLE void setThemeMode(const QString &mode);
    // Stores the text exactly as typed.
    Q_INVOKABLE void saveDnsServers(const QString &text);
    // Writes the current configuration for the WireGuard app; on success
    // configExported() opens the dialog, otherwise a transient message says
    // why.
    Q_INVOKABLE void exportConfig();
    // The configuration last exported, onto the clipboard.
    Q_INVOKABLE void copyExportedConfig();
    // Disconnects a tunnel that is up or coming up, signs out and goes home.
    Q_INVOKABLE void signOut();

    Q_INVOKABLE void openUpgrade();
    Q_INVOKABLE void openFaq();
    Q_INVOKABLE void reportProblem();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();

    // The sign-out itself; goes home only while `shown` lives.
    static QCoro::Task<> _confirmLogout(ProviderContainer &container, std::weak_ptr<void> shown);
    // Opens an address, retrying once; failures are let go.
    static void _launchUrl(ProviderContainer &container, const QString &address);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void accountChanged();
    void settingsChanged();
    void configExported(const QString &path);

private:
    void updateAccount();
    void updateSettings();
    QCoro::Task<> _exportConfig();

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    QString m_authPhase = QStringLiteral("loading");
    QString m_authError;
    QString m_planLabel;
    bool m_premium = false;
    QString m_devicesAllowed;
    bool m_autoConnect = false;
    bool m_killSwitch = false;
    bool m_lanAccess = false;
    bool m_startAtLogin = false;
    QString m_dnsServers;
    QString m_themeMode;
    QString m_exportedConfig;
    Lifetime m_life;
};

} // namespace vesk
