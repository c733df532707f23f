// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace ambrelle {

// The player's properties as the main window creates it. Those the player has
// no use for (captioning, markers, full screen …) are kept and read back all
// the same.
struct PlayerSettings {
    QString uiMode = QStringLiteral("mini");
    QString URL;
    bool autoStart = true;
    int volume = 50;
    bool mute = false;
    double rate = 1.0;
    int balance = 0;
    int playCount = 1;
    bool stretchToFit = true;
    bool windowlessVideo = false;
    bool enableContextMenu = true;
    bool enableErrorDialogs = false;
    bool fullScreen = false;
    bool invokeURLs = true;
    QString baseURL;
    QString defaultFrame;
    double currentPosition = 0;
    int currentMarker = 0;
    QString SAMIStyle;
    QString SAMILang;
    QString SAMIFilename;
    QString captioningID;
};

} // namespace ambrelle
