#pragma once

#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <memory>

namespace vesk {

class DeepLinkService;

// The state and steps of a token screen (access-token screen and activation
// screen alike): the field, the busy flag, the field's check message and the
// error box; signing in with the token; tokens arriving by link or from the
// QR scanner. A device-limit refusal asks the view to open the device dialog
// instead of showing an error.
class TokenActivationController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString tokenText READ tokenText WRITE setTokenText NOTIFY tokenTextChanged)
    // The route's "token", shown upper-cased in the field when the screen opens.
    Q_PROPERTY(QString initialToken READ initialToken WRITE setInitialToken NOTIFY initialTokenChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The field's check message, shown under the field.
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY fieldErrorChanged)
    // The error box.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool scannerOpen READ scannerOpen WRITE setScannerOpen NOTIFY scannerOpenChanged)
public:
    explicit TokenActivationController(QObject *parent = nullptr);
    ~TokenActivationController() override;

    QString tokenText() const { return m_tokenText; }
    void setTokenText(const QString &text);
    QString initialToken() const { return m_initialToken; }
    void setInitialToken(const QString &token);
    bool busy() const { return m_busy; }
    QString fieldError() const { return m_fieldError; }
    QString errorText() const { return m_errorText; }
    bool scannerOpen() const { return m_scannerOpen; }
    void setScannerOpen(bool open);

    // Binds to the container; the view does this on creation, tests directly.
    void attach(ProviderContainer &container);

    // "Activate Token" (with the field's check) and the device dialog's
    // retry after a removal (without).
    Q_INVOKABLE void activate(bool skipValidation = false);
    // The codes of one scanner detection, in the order they were found.
    Q_INVOKABLE void onQrDetected(const QStringList &texts);
    // The QR button: opens the scanner view, or says that there is no
    // camera to scan with (the scanner, which owns the camera, tells).
    Q_INVOKABLE void openScanner(bool cameraAvailable);
    // The camera failed or was refused: back to the form, with a message.
    Q_INVOKABLE void scannerFailed(const QString &message);
    // Web pages: failures are let go silently...
    Q_INVOKABLE void openBuyTokenPage();
    Q_INVOKABLE void openTermsPage();
    Q_INVOKABLE void openPrivacyPage();
    // ...except the purchase page, which says when it cannot be opened.
    Q_INVOKABLE void openPurchasePage();

    QCoro::Task<> _activate(bool skipValidation = false);
    void _onQRDetected(const QStringList &texts);
    void _onDeepLinkToken(const QString &token);
    // Whether the field passes its check; shows the check's message.
    bool _validate();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void tokenTextChanged();
    void initialTokenChanged();
    void busyChanged();
    void fieldErrorChanged();
    void errorTextChanged();
    void scannerOpenChanged();
    // The token's device limit is reached: the view opens the device dialog
    // for this token.
    void deviceDialogRequested(const QString &token);
    // A sign-in succeeded and the home screen is on its way.
    void activated();

private:
    void setBusy(bool busy);
    void setErrorText(const QString &text);
    void setFieldError(const QString &text);
    void _showDeviceManagementDialog();
    bool open(const QString &address);

    ProviderContainer *m_container = nullptr;
    std::shared_ptr<DeepLinkService> m_deepLinks;
    Subscription m_tokenSubscription;
    QString m_tokenText;
    QString m_initialToken;
    QString m_fieldError;
    QString m_errorText;
    bool m_busy = false;
    bool m_scannerOpen = false;
    Lifetime m_life;
};

} // namespace vesk
