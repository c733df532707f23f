// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

namespace ambrelle {

// Places a top-level window, not yet shown, so that its whole frame (the client area
// with the title bar and borders the window manager puts round it) is centred on the
// primary screen's available area. Under X11 the window manager is asked for the frame
// before the window is mapped, so the window appears where it stays; where no window
// manager answers, there is no frame and the client area is centred. Under Wayland,
// where the compositor places windows, it does nothing.
void CentreFrameOnScreen(QWidget& window);

// Keeps a top-level window out of task bars and pagers. Under X11 the window's
// _NET_WM_STATE says so before it is mapped; call it again once the window is shown,
// which asks the window manager directly. Elsewhere it does nothing.
void KeepOutOfTaskbar(QWidget& window);

// Brings a minimized top-level window back, above the others and active. A window
// manager may offer to minimize a window that asks for no minimize box; a modal one
// that has no task-bar entry would then hold every other window of the program.
void BringBack(QWidget& window);

// Brings a modal window back, as BringBack does, whenever it is minimized and another
// window of the program is activated. Under X11 Qt hands that activation on to the
// modal window, which a minimized window cannot take, so nothing else would. For as
// long as the window lives.
void BringBackOnActivation(QWidget& window);

// Under Wayland, makes a top-level window, not yet shown, the transient child of the
// program's window it is opened from: the one with the focus, else the one other
// window shown. Qt tells the compositor so as the xdg_toplevel's parent, and the
// compositor keeps it above that window however that window is raised. The window
// keeps no owner widget. Under X11, where Qt already makes such a window transient
// for the program's whole group, it does nothing.
void KeepAboveItsOpener(QWidget& window);

} // namespace ambrelle
