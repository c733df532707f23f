// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "about/FrmAbout.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ambrelle::testing {

// What became of one showing of the About window.
struct Showing {
    bool shown = false;
    // The window hid at once when it was sent a close event, as from its close button.
    bool closedByCloseEvent = false;
    // showModal() returned and the window it built no longer exists.
    bool destroyedAfterwards = false;
};

// Runs show(), which opens a modal window and returns once it is gone, and from
// inside its modal loop hands the window to inspect, then closes it the way the
// window system's close command does. If the close event leaves it open, it is
// hidden so that the test can go on and report that; if no modal window comes,
// show() returns on its own and the showing says so.
inline Showing showAndInspect(const std::function<void()>& show,
                              const std::function<void(QWidget*)>& inspect)
{
    Showing result;
    QPointer<QWidget> window;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll.stop();
        result.shown = true;
        window = modal;
        inspect(modal);
        if (!window || !window->isVisible())
            return;
        window->close();
        result.closedByCloseEvent = window && !window->isVisible();
        if (window && window->isVisible())
            window->hide();
    });
    poll.start();
    show();
    result.destroyedAfterwards = result.shown && window.isNull();
    return result;
}

inline Showing showAndInspect(FrmAbout& about, const std::function<void(QWidget*)>& inspect)
{
    return showAndInspect([&about] { about.showModal(); }, inspect);
}

} // namespace ambrelle::testing
