#pragma once

#include "core/bridge/cell_value.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <optional>

namespace vesk {

// What the side drawer shows of the account: the plan badge, and whether to
// offer signing in.
class DrawerController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool premium READ premium NOTIFY premiumChanged)
    // False while the sign-in state is still unknown.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
public:
    using QObject::QObject;

    void classBegin() override;
    void componentComplete() override { }

    bool premium() const { return m_premium && m_premium->get(); }
    bool signedIn() const { return m_signedIn && m_signedIn->get(); }

    // Closes nothing itself: the drawer closes, then this navigates.
    Q_INVOKABLE void open(const QString &path);

Q_SIGNALS:
    void premiumChanged();
    void signedInChanged();

private:
    ProviderContainer *m_container = nullptr;
    std::optional<CellValue<bool>> m_premium;
    std::optional<CellValue<bool>> m_signedIn;
};

} // namespace vesk
