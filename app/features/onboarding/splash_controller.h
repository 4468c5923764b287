#pragma once

#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>

namespace vesk {

class ProviderContainer;

// Decides where a start goes from the splash screen: the onboarding slides
// the first time, else the home shell once the sign-in state is restored.
class SplashController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Called once the screen is shown; navigates when the decision is made.
    Q_INVOKABLE void checkAuth();

private:
    QCoro::Task<> _checkAuth(ProviderContainer &container);

    Lifetime m_life;
};

} // namespace vesk
