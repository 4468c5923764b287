#pragma once

#include <chrono>
#include <optional>

namespace vesk {

// The free-session cap as the limit controller keeps it. Immutable: every
// change makes a new value.
struct SessionLimitState
{
    // The cap of the running session; absent when none applies or nothing runs.
    std::optional<std::chrono::milliseconds> cap;
    // The controller ended a capped session and the user has not decided yet.
    bool awaitingContinue = false;

    // A given cap replaces the old one, clearCap empties it, and anything
    // left out keeps its value.
    SessionLimitState copyWith(std::optional<std::chrono::milliseconds> newCap = std::nullopt, bool clearCap = false,
        std::optional<bool> newAwaitingContinue = std::nullopt) const
    {
        SessionLimitState next = *this;
        if (newCap)
            next.cap = newCap;
        if (clearCap)
            next.cap.reset();
        if (newAwaitingContinue)
            next.awaitingContinue = *newAwaitingContinue;
        return next;
    }

    friend bool operator==(const SessionLimitState &, const SessionLimitState &) = default;
};

// The user's answer on the continue sheet.
enum class SessionContinueDesktopChoice { premium, continueFree };

} // namespace vesk
