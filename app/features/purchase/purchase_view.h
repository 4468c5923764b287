#pragma once

#include "core/models/plan.h"
#include "core/providers/provider_container.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <vector>

namespace vesk {

// What the purchase screen shows and does: the plans on offer by their
// phase, the way to the web pricing page and to token activation. Plans are
// bought on the web site only.
class PurchaseView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "loading", "error" or "value".
    Q_PROPERTY(QString phase READ phase NOTIFY plansChanged)
    // "Error loading plans: …" in the error phase, else empty.
    Q_PROPERTY(QString errorText READ errorText NOTIFY plansChanged)
    // One map per plan: name, code, formattedPrice, durationLabel,
    // maxDevices, highlighted.
    Q_PROPERTY(QVariantList plans READ plans NOTIFY plansChanged)
    // True while the pricing page is being opened.
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
public:
    using QObject::QObject;

    QString phase() const { return m_phase; }
    QString errorText() const { return m_errorText; }
    QVariantList plans() const { return m_plans; }
    bool opening() const { return m_opening; }

    void attach(ProviderContainer &container);

    static QVariantMap planEntry(const Plan &plan);

    // Reads the plans again after a failure.
    Q_INVOKABLE void retry();
    // Opens the web pricing page; a message tells when it could not.
    Q_INVOKABLE void openWebPurchase();
    // Replaces this screen by the token activation screen.
    Q_INVOKABLE void openActivation();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void plansChanged();
    void openingChanged();

private:
    void update();
    void _openWebPurchase();
    void setOpening(bool opening);

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    QString m_phase = QStringLiteral("loading");
    QString m_errorText;
    QVariantList m_plans;
    bool m_opening = false;
};

} // namespace vesk
