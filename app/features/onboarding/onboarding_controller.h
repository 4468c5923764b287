#pragma once

#include <QObject>
#include <QQmlEngine>

namespace vesk {

// Finishing the onboarding slides ("Skip" or "Get started").
class OnboardingController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Remembers the slides as seen and goes on to the welcome screen.
    Q_INVOKABLE void finish();
};

} // namespace vesk
