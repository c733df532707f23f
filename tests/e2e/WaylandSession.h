// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/e2e/DesktopSession.h"

#include <QImage>
#include <QProcess>
#include <QString>

namespace ambrelle::testing {

// A Wayland desktop of the tests' own with no X server at all: Debian's weston
// with its headless back end and desktop shell on a socket of the session's own,
// and the sound session's null sink. Programs reach it through the environment
// from programEnvironment(), which names the Wayland platform for Qt. Everything
// stops when the object goes.
class WaylandSession : public SoundSession
{
public:
    static constexpr int ScreenWidth = 1024;
    static constexpr int ScreenHeight = 768;

    // An output of that many pixels to the point in each direction, as a HiDPI
    // screen has; weston takes the size in points, so the screen is as large in
    // points whatever the scale.
    explicit WaylandSession(int scale = 1);
    ~WaylandSession();

    // On failure, says why in *error.
    bool start(QString* error);

    // The whole output, as weston's screenshooter takes it; null on failure.
    QImage screenshot() const;

private:
    int scale_;
    QProcess compositor_;
};

} // namespace ambrelle::testing
