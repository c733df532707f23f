// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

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

} // namespace ambrelle::testing
