#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vesk::host {

// Success and Cancelled (the user dismissed the dialog) and Failed (not
// authorised, or the elevated copy said it failed) are sure. Unknown is a run
// whose end says nothing: it ran out of time, or crashed; only the service
// manager can tell what became of the tunnel.
enum class ElevationOutcome { Success, Cancelled, Failed, Unknown };

// Runs this executable again with administrator rights: through pkexec (exit
// 126: the user dismissed the dialog, 127: not authorised or no agent), or
// directly when already root, without blocking the caller's event loop.
//
// The time the user spends in the polkit dialog does not count: the elevated
// copy announces its start with a byte on standard output, which pkexec
// passes through, and the 20 s limit runs from there. Until then the user is
// waited for, up to 10 minutes (then the dialog is dismissed). A copy still
// working at its limit is left to finish on its own.
class Elevator
{
public:
    struct Options
    {
        QString executable; // this program
        QString pkexec = QStringLiteral("pkexec"); // VESKVPN_PKEXEC overrides (tests)
        bool directWhenRoot = true;
        std::chrono::milliseconds consentTimeout {std::chrono::minutes(10)};
        std::chrono::milliseconds timeout {20000}; // from the announced start
    };

    explicit Elevator(Options options) : m_options(std::move(options)) { }
    static Options defaultOptions();

    QCoro::Task<ElevationOutcome> run(QStringList arguments);

private:
    Options m_options;
};

} // namespace vesk::host
