// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>

#include <functional>
#include <optional>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace ambrelle::testing {

// The user and group a child runs as, given to it before it starts.
struct ChildAccount {
    uid_t user;
    gid_t group;
};

// A server or program that a test starts ends with the test's process, should the
// test be killed or crash before its objects could end it. The kernel tells the
// child once the thread that started it has ended, so this is for processes started
// on the main thread. A change of user forgets it, so a child that must not run as
// root (Icecast) is given its account here, rather than dropping to it itself.
// Qt keeps one step to take in the child, so whatever else the child must be
// given before it starts (a descriptor at a known number) comes in as alsoInChild.
inline void EndWithThisProcess(QProcess& process, std::optional<ChildAccount> account = {},
                               std::function<void()> alsoInChild = {})
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent, account, alsoInChild] {
        if (alsoInChild)
            alsoInChild();
        if (account && (setgroups(0, nullptr) != 0 || setgid(account->group) != 0 ||
                        setuid(account->user) != 0))
            _exit(126);
        // Should the test have gone already, the child goes at once.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
    });
}

} // namespace ambrelle::testing
