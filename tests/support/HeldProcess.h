// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

namespace ambrelle::testing {

// Holds a process stopped, as a suspended machine does, for as long as it
// lives: whatever check fails meanwhile, the process goes on afterwards, so a
// teardown never waits on a frozen program.
class HeldProcess
{
public:
    // Stops the process and waits until the kernel says it is stopped.
    explicit HeldProcess(pid_t pid, int timeoutMs = 20000) : pid_(pid)
    {
        if (::kill(pid_, SIGSTOP) != 0)
            return;
        sent_ = true;
        const QDeadlineTimer deadline(timeoutMs);
        while (!(held_ = stopped()) && !deadline.hasExpired())
            QThread::msleep(1);
    }
    ~HeldProcess() { release(); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    bool held() const { return held_; }

    // Lets it go on; whether it could be told to.
    bool release()
    {
        if (!sent_)
            return true;
        sent_ = held_ = false;
        return ::kill(pid_, SIGCONT) == 0;
    }

private:
    // The state in /proc/PID/stat, after the command's name in parentheses.
    bool stopped() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const int end = line.lastIndexOf(')');
        return end > 0 && line.size() > end + 2 && line[end + 2] == 'T';
    }

    pid_t pid_;
    bool sent_ = false;
    bool held_ = false;
};

} // namespace ambrelle::testing
