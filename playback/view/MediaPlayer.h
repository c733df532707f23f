// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace ambrelle {

// What the main window's handlers need of the player: nothing more than to close
// it and to hand it an address, which it opens and plays by itself.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;

    // Whatever the player holds stops and is released.
    virtual void close() = 0;
    // Opens the address and starts playing it; returns without waiting.
    virtual void setURL(const QString& url) = 0;
    virtual QString URL() const = 0;
};

} // namespace ambrelle
