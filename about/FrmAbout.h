// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "about/LocationOpener.h"

#include <QString>
#include <QtGlobal>

namespace ambrelle {

// The About window: the maker's logo under the product title. One object lives for the
// whole run; its window is built afresh from the settings below on every showing, so
// nothing of one showing carries over to the next.
class FrmAbout
{
public:
    explicit FrmAbout(LocationOpener& opener);

    FrmAbout(const FrmAbout&) = delete;
    FrmAbout& operator=(const FrmAbout&) = delete;

    // Builds the window, centres it on the screen and runs it modally with no owner
    // window; returns once the user has closed it. The window system keeps it above
    // the window it was opened from. Only the close button and the window system's
    // close command close it: no other key and no click does anything. Where the
    // program draws its own title bar, its close box takes the focus with Tab and is
    // pressed with Space or Return.
    // Throws std::runtime_error if the built-in logo picture cannot be decoded.
    void showModal();

    // Asks the desktop to open ClickWhat (a web address, a document or a program) and
    // returns the opener's code unchanged: above 32 on success, otherwise the failure.
    // ClickWhat is handed on in the system's 8-bit encoding and afterwards holds that
    // copy read back, so characters the encoding cannot hold come back replaced.
    // WindowState is the show command for the opened location's window.
    qint32 OpenLocation(QString& ClickWhat, const qint32& WindowState);

private:
    LocationOpener& opener_;
};

} // namespace ambrelle
