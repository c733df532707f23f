// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

namespace ambrelle {

// What the machine tells the player: its network went and came back, it is
// going to sleep and has woken, its sound server is back. The program's source listens to the
// system; a test emits the signals itself. Without one, nothing is heard. The player answers
// goingToSleep() with letGoForSleep() once it holds no stream, and asks askForSound() when
// its output fails.
class SystemEvents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void letGoForSleep() { emit readyForSleep(); }
    // The player's output has failed: is the sound server there already? The
    // answer, if it is, is soundReturned().
    void askForSound() { emit soundAsked(); }

signals:
    // No route out any more.
    void networkLost();
    // Online again after networkLost().
    void networkReturned();
    void goingToSleep();
    void woken();
    // The sound server can be reached again, after the player lost its output.
    void soundReturned();
    // The player has let go of its stream for the sleep announced last.
    void readyForSleep();
    // The player asks whether the sound server is there.
    void soundAsked();
};

} // namespace ambrelle
