#pragma once

#include <functional>
#include <grp.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

// The unprivileged user root's tests act as.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// What `what` answers in a child process that is `uid` (with `gid` and no
// supplementary groups); nothing when the child could not become that user.
// The child ends with _exit, so nothing of the test runs twice.
inline std::optional<bool> asUser(const std::function<bool()> &what, uid_t uid = kNobody, gid_t gid = kNogroup)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        ::_exit(what() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

} // namespace vesk::test
