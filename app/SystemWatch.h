// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/SoundServerWatch.h"
#include "playback/session/SystemEvents.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QNetworkInformation>

#include <memory>

namespace ambrelle {

// The machine's own word for the player: logind's PrepareForSleep on the system
// bus, Qt's reachability of the network (from NetworkManager), and the sound
// server's socket. Without a system bus, logind, a reachability backend or a
// sound server's folder, that part stays silent.
class SystemWatch : public SystemEvents
{
    Q_OBJECT

public:
    // network: the loaded reachability backend, or none.
    SystemWatch(QDBusConnection systemBus, QNetworkInformation* network, QObject* parent = nullptr);

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    void takeSleepDelay();
    void onReachability(QNetworkInformation::Reachability reachability);

    QDBusConnection bus_;
    // logind waits for this lock's release before the machine sleeps, so that
    // the stream is let go first; it is taken again after each wake. The lock
    // is the descriptor in logind's answer, held as long as the answer is.
    std::unique_ptr<QDBusPendingCallWatcher> sleepDelay_;
    // Between PrepareForSleep(true) and the wake.
    bool sleeping_ = false;
    bool offline_ = false;
    SoundServerWatch sound_{SoundServerWatch::SocketPath()};
};

} // namespace ambrelle
