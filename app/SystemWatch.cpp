// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SystemWatch.h"

#include <QDBusMessage>

namespace ambrelle {

namespace {

const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");

// Local or site reachability leaves a radio on the Internet without a route;
// Unknown says nothing either way.
bool Offline(QNetworkInformation::Reachability reachability)
{
    using Reachability = QNetworkInformation::Reachability;
    return reachability == Reachability::Disconnected || reachability == Reachability::Local ||
           reachability == Reachability::Site;
}

} // namespace

SystemWatch::SystemWatch(QDBusConnection systemBus, QNetworkInformation* network, QObject* parent)
    : SystemEvents(parent), bus_(std::move(systemBus))
{
    if (bus_.isConnected() &&
        bus_.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool))))
        takeSleepDelay();
    // Only the lock held for the sleep under way: a late answer for an earlier
    // one leaves the lock taken since the wake alone.
    connect(this, &SystemEvents::readyForSleep, this, [this] {
        if (sleeping_)
            sleepDelay_.reset();
    });
    connect(&sound_, &SoundServerWatch::answering, this, &SystemEvents::soundReturned);
    // As the system tells its news: later, never within the player's own turn.
    connect(this, &SystemEvents::soundAsked, &sound_, &SoundServerWatch::ask, Qt::QueuedConnection);
    if (network && network->supports(QNetworkInformation::Feature::Reachability)) {
        offline_ = Offline(network->reachability());
        connect(network, &QNetworkInformation::reachabilityChanged, this,
                &SystemWatch::onReachability);
    }
}

void SystemWatch::takeSleepDelay()
{
    QDBusMessage inhibit = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager,
                                                          QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Ambrelle")
            << QStringLiteral("The radio lets go of its stream") << QStringLiteral("delay");
    // The answer holds the lock too: it is kept until the lock goes.
    sleepDelay_ = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(inhibit));
}

void SystemWatch::onPrepareForSleep(bool sleeping)
{
    // The lock goes when the player has let go of its stream, which it may
    // say before goingToSleep() returns.
    if (sleeping) {
        sleeping_ = true;
        emit goingToSleep();
    } else {
        sleeping_ = false;
        emit woken();
        takeSleepDelay();
    }
}

void SystemWatch::onReachability(QNetworkInformation::Reachability reachability)
{
    using Reachability = QNetworkInformation::Reachability;
    if (Offline(reachability) && !offline_) {
        offline_ = true;
        emit networkLost();
    } else if (reachability == Reachability::Online && offline_) {
        offline_ = false;
        emit networkReturned();
    }
}

} // namespace ambrelle
