/*
 * Declares an element that QML creates: componentComplete() attaches the provider container, which
 * openPrivacy() and openTerms() then need to open their pages.
 */
#pragma once

#include "core/providers/provider_container.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace vesk {

// The about screen's version and its two legal pages.
class AboutView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    using QObject::QObject;

    QString version() const;
    void attach(ProviderContainer &container) { m_container = &container; }

    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();

    void classBegin() override { }
    void componentComplete() override;

private:
    // Borrowed, not owned: the container must outlive this view.
    ProviderContainer *m_container = nullptr;
};

} // namespace vesk
