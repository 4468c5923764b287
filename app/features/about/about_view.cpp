/*
 * Serves the about screen by borrowing SettingsView's version text and link opener, with the page
 * addresses taken from ApiConfig.
 */
#include "about_view.h"

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "features/settings/settings_view.h"

namespace vesk {

void AboutView::componentComplete()
{
    attach(ProviderScope::of(this));
}

QString AboutView::version() const
{
    return SettingsView::appVersion();
}

void AboutView::openPrivacy()
{
    // Does nothing until attach() has supplied a container.
    if (m_container)
        SettingsView::_launchUrl(*m_container, ApiConfig::privacyUrl());
}

void AboutView::openTerms()
{
    if (m_container)
        SettingsView::_launchUrl(*m_container, ApiConfig::termsUrl());
}

} // namespace vesk
