#pragma once

// Stand-ins a test build of the client can run with, so that whole-client
// tests drive the real screens without root or waiting:
//
//   VESKVPN_AUTOMATION_TUNNEL=fake     the tunnel starts and stops at once
//                                      (after a short, visible step)
//   VESKVPN_AUTOMATION_CLOCK=driven    time moves only on "clock advance"
//   VESKVPN_AUTOMATION_LAUNCHER=record web pages and mail links are noted,
//                                      not opened ("launched" lists them)
//   VESKVPN_AUTOMATION_LAUNCHER=fail   as record, but every open fails
//
// Compiled only with VESKVPN_AUTOMATION; each needs its variable.

#include "core/providers/provider_container.h"
#include "core/services/url_launcher.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vesk {

class DrivenClock;

// A launcher that notes each address it would open, refusing what the real
// one refuses; with `fails` it reports every open as failed.
class RecordingUrlLauncher : public UrlLauncher
{
public:
    explicit RecordingUrlLauncher(bool fails) : m_fails(fails) { }
    bool launch(const QUrl &url) override;
    QStringList launched() const { return m_launched; }

private:
    bool m_fails;
    QStringList m_launched;
};

struct AutomationDoubles
{
    std::vector<Override> overrides;
    std::shared_ptr<DrivenClock> clock; // when the clock is driven
    std::shared_ptr<RecordingUrlLauncher> launcher; // when links are recorded
};

AutomationDoubles automationDoublesFromEnvironment();

} // namespace vesk
