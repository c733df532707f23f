// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace ambrelle::testing {

// A child that still runs is asked to end, and killed if it has not within graceMs.
inline void EndChild(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(graceMs);
    }
}

// A bus of the caller's own: dbus-daemon started on the given process, whose
// environment and child steps the caller has set, and the address it prints.
inline bool StartBusDaemon(QProcess& daemon, QString* address, QString* error)
{
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000)) {
        *error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    const QDeadlineTimer deadline(5000);
    while (!daemon.canReadLine() && !deadline.hasExpired())
        daemon.waitForReadyRead(100);
    *address = QString::fromUtf8(daemon.readLine()).trimmed();
    if (address->isEmpty()) {
        *error = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    return true;
}

// Openbox on the given process, whose environment (its display) and child steps
// the caller has set, and ready: it names itself on the root window once it
// manages the screen. A window shown before then is still taken under its
// management as it starts. What it says on its error output goes to the test's.
inline bool StartOpenbox(QProcess& openbox, int timeoutMs, QString* error)
{
    openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openbox.setStandardOutputFile(QProcess::nullDevice());
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!openbox.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("openbox did not start: ") + openbox.errorString();
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && openbox.state() == QProcess::Running) {
        QProcess look;
        look.setProcessEnvironment(openbox.processEnvironment());
        look.start(QStringLiteral("xprop"),
                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (look.waitForFinished(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) &&
            look.exitCode() == 0 && look.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(50);
    }
    *error = openbox.state() == QProcess::Running
                 ? QStringLiteral("openbox did not take the screen")
                 : QStringLiteral("openbox ended before it took the screen");
    return false;
}

} // namespace ambrelle::testing
