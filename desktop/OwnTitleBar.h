// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace ambrelle {

// Gives a fixed-size top-level window, not yet shown, a title bar of the program's
// own where nothing else would draw the one the window was designed with: under a
// Wayland compositor that draws no title bars, whose place Qt's own would take with
// buttons the window refuses. Under Wayland the window becomes frameless to Qt, and
// the compositor is asked, on Qt's own connection to it, to draw the window's title
// bar (xdg-decoration). While the compositor has not said it does, the window has
// the bar: it is that much taller, its children lie below the bar, and its client
// area keeps every pixel. Once the compositor says it draws it, the bar goes and the
// window is as designed; should it say otherwise later, the bar comes back when the
// window is next drawn. Under X11 it does nothing.
void ProvideTitleBar(QWidget& window);

// The close box at a title bar's right end: a cross in ink that reads on the bar.
// Where the compositor has no key that closes a window, it is the keyboard's way to
// close it: Tab reaches it last in its window, and Space or Return presses it.
class CloseBox : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CloseBox(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A title bar drawn by the program: the window's icon, its caption exactly as given
// (leading spaces too) in the desktop's title font, and a close box; nothing else.
// A press anywhere but on the close box lets the compositor move the window.
class OwnTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit OwnTitleBar(QWidget& window);

    QSize sizeHint() const override;
    CloseBox& closeBox() { return *closeBox_; }

    // Puts the bar above the window's other children, the window growing by its
    // height, or takes it away again; the window's client area stays as it is.
    void setNeeded(bool needed);
    bool needed() const { return needed_; }

    // Where the caption is drawn, and the caption as drawn there: whole while it fits.
    QRect captionRect() const;
    QString shownCaption() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor background() const;

    QWidget& window_;
    CloseBox* closeBox_;
    bool needed_ = false;
    int placedHeight_ = 0;
};

} // namespace ambrelle
