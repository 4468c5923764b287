#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vesk::host {

enum class ElevationOutcome { Success, Cancelled, Failed };

// Runs this executable again with administrator rights: through pkexec (exit
// 126: the user dismissed the dialog, 127: not authorised or no agent), or
// directly when already root. Waits at most 20 s, without blocking the
// caller's event loop; a run still going then is left to finish and counts
// as failed.
class Elevator
{
public:
    struct Options
    {
        QString executable; // this program
        QString pkexec = QStringLiteral("pkexec"); // VESKVPN_PKEXEC overrides (tests)
        bool directWhenRoot = true;
        std::chrono::milliseconds timeout {20000};
    };

    explicit Elevator(Options options) : m_options(std::move(options)) { }
    static Options defaultOptions();

    QCoro::Task<ElevationOutcome> run(QStringList arguments);

private:
    Options m_options;
};

} // namespace vesk::host
