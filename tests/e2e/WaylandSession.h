// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/e2e/DesktopSession.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace ambrelle::testing {

// A Wayland desktop of the tests' own with no X server for its programs: Debian's
// weston with its desktop shell on a socket of the session's own, and the sound
// session's null sink. Programs reach it through the environment from
// programEnvironment(), which names the Wayland platform for Qt. Everything stops
// when the object goes.
class WaylandSession : public SoundSession
{
public:
    static constexpr int ScreenWidth = 1024;
    static constexpr int ScreenHeight = 768;

    // An output of that many pixels to the point in each direction, as a HiDPI
    // screen has; weston takes the size in points, so the screen is as large in
    // points whatever the scale.
    //
    // Weston's headless back end has no input at all. A session with a pointer runs
    // weston instead in a window of its own on an Xvfb of the session's own, which no
    // program of the session is told of, and gives it real pointer input there.
    enum class Input { None, Pointer };
    // Weston draws no title bars; sway answers xdg-decoration and draws them itself
    // (headless, with no input; as root it runs as nobody, since it refuses root).
    enum class Compositor { Weston, Sway };
    explicit WaylandSession(int scale = 1, Input input = Input::None,
                            Compositor compositor = Compositor::Weston);
    ~WaylandSession();

    // On failure, says why in *error.
    bool start(QString* error);

    // With a pointer: the left button pressed at one point of the output, the
    // pointer moved to another with the button held once a client has asked weston
    // to move its window, and the button released there. False, saying why in
    // *error, where no client asked.
    bool drag(QPoint from, QPoint to, QString* error) const;

    // With a pointer: a click of the left button at one point of the output.
    bool click(QPoint at, QString* error) const;

    // With a pointer, which holds the keyboard too: keys pressed and released in
    // weston as xdotool names them, one after another (`super+Tab`, `space`).
    bool keys(const QStringList& keys, QString* error) const;

    // With a pointer: how many of weston's messages to its clients so far match a
    // pattern, such as `wl_pointer@\d+\.button\(` for a button pressed or released.
    int messagesSent(const QString& pattern) const;

    // The whole output, as weston's screenshooter or grim takes it; null on failure.
    QImage screenshot() const;

    // Under sway: the windows of one process as sway holds them, and the close of one.
    struct ComposedWindow {
        qint64 id = 0;
        QString title;
        QSize client;   // what the program draws
        bool decorated; // sway draws its title bar
    };
    QList<ComposedWindow> windows(qint64 pid) const;
    bool close(qint64 id) const;

private:
    bool startSway(QString* error);
    QByteArray sway(const QStringList& arguments) const;
    bool pointer(const QStringList& arguments, QString* error) const;
    // The pointer brought to a point of the output, where weston's pointer is too.
    bool pointTo(QPoint at, QString* error) const;
    // The lines of weston's log that tell of a client's request to move its window.
    int moveRequests() const;
    int logLines(const QRegularExpression& line) const;

    int scale_;
    Input input_;
    Compositor kind_;
    // Outside the session's folder, which is root's alone.
    QTemporaryDir swayDir_;
    QString swayFolder_;
    QProcess xServer_;
    QProcessEnvironment xEnvironment_;
    QProcess compositor_;
};

} // namespace ambrelle::testing
