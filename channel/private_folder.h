#pragma once

// The folder of this user's own in which the client keeps what nobody else
// may reach while it runs: the socket through which a second copy hands over
// its link, the lock that tells this user's copies apart, and the
// configuration (with its private key) handed to the elevated installer.
// The executable and the app library both compute it here, so that they
// always agree on it.

#include <QString>

namespace vesk::channel {

// $XDG_RUNTIME_DIR/veskvpn when the session gives a runtime folder that is
// this user's (a real folder, ours, no access for anyone else); otherwise
// veskvpn/run in the user's cache folder ($XDG_CACHE_HOME, or ~/.cache).
// Never a name under /tmp: anyone may take such a name first, and a folder
// another user made would leave the client without a place to work.
QString runtimeFolder();

// $XDG_RUNTIME_DIR when it is a runtime folder of this user's as above, else
// an empty text.
QString sessionRuntimeFolder();

enum class PrivateFolderUse {
    // Only checked: missing, open to others or not ours is a problem.
    Check,
    // Made 0700 (with its parents) when missing; an existing folder open to
    // others is still refused.
    Create,
    // As Create, and a folder of ours open to others is closed to 0700.
    CreateAndTighten,
};

// Opens `folder` without following a link and checks it through the open
// handle (what is checked is what is used, even if the name is swapped
// meanwhile): a real folder, owned by this user, mode 0700. The descriptor
// (O_CLOEXEC) is the caller's to close; -1 with `problem` saying why.
int openPrivateFolder(const QString &folder, PrivateFolderUse use, QString *problem = nullptr);

// The same, for a caller that only needs to know: empty when `folder` is fine.
QString privateFolderProblem(const QString &folder, PrivateFolderUse use);

} // namespace vesk::channel
