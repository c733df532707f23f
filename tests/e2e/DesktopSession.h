// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ambrelle::testing {

// What every session of the tests has, whatever shows the windows: a home and a
// runtime folder of its own, an environment that leads to nothing of the
// machine's user (no session bus, no display, no sound server), and a
// PulseAudio server whose only output is a null sink. Programs reach it through
// the environment from programEnvironment(). It stops when the object goes.
class SoundSession
{
public:
    SoundSession(const SoundSession&) = delete;
    SoundSession& operator=(const SoundSession&) = delete;

    QProcessEnvironment programEnvironment() const { return environment_; }
    // The source that hears whatever is played to the null sink.
    QString monitorSource() const;

    // The sound server killed, as a crash ends it, and started again as it was;
    // on failure, says why in *error.
    void killSoundServer();
    bool restartSoundServer(QString* error);

protected:
    SoundSession();
    ~SoundSession();

    // The folders and the environment, then the sound server; on failure, says
    // why in *error.
    bool startSound(QString* error);
    QString runtimeFolder() const { return dir_.filePath(QStringLiteral("runtime")); }
    // Starts an X server of that screen size in the process given, and gives its
    // display (":N"); none on failure, and says why in *error.
    static QString startXServer(QProcess& server, QSize screen, QString* error);

    struct ToolResult {
        bool ok = false;
        QByteArray output;
        QByteArray errors;
    };
    // Runs a tool in the session's environment.
    ToolResult tool(const QString& program, const QStringList& arguments) const;
    // The same, for a tool whose failure is the test's failure: says why it failed.
    bool act(const QString& program, const QStringList& arguments) const;
    static void stop(QProcess& process);

    QTemporaryDir dir_;
    QProcessEnvironment environment_;

private:
    bool startSoundServer(QString* error);

    QProcess soundServer_;
};

// A desktop of the tests' own, as a user of the program has one: an X server
// (Xvfb on a free display), Debian's openbox as window manager, and the sound
// session's null sink. Everything stops when the object goes.
class DesktopSession : public SoundSession
{
public:
    static constexpr int ScreenWidth = 1280;
    static constexpr int ScreenHeight = 1024;

    DesktopSession();
    ~DesktopSession();

    // On failure, says why in *error.
    bool start(QString* error);

    // The visible windows of one process whose name matches a regular expression;
    // window ids as xdotool gives them.
    QStringList findWindows(qint64 pid, const QString& namePattern) const;
    // Waits until the process shows exactly one such window, and gives its id;
    // none if the process ends first or the time runs out.
    QString waitForWindow(QProcess& process, const QString& namePattern,
                          int timeoutMs = 15000) const;
    // Where a window's client area is on the screen, and the frame around it.
    QRect clientGeometry(const QString& window) const;
    QMargins frameExtents(const QString& window) const;
    // The frame once the window manager has put one round the window; none if
    // the time runs out first.
    QMargins waitForFrame(const QString& window, int timeoutMs = 15000) const;
    // xprop's lines for those properties of a window.
    QString properties(const QString& window, const QStringList& names) const;
    // Whether the window is mapped and all its ancestors too, as xwininfo says.
    bool viewable(const QString& window) const;
    // The window the window manager has made active; none if there is none.
    QString activeWindow() const;
    // Asks the window manager to minimize the window, as its title bar's button does.
    bool minimize(const QString& window) const;

    // Input as the user gives it: real pointer motion and clicks, and keys to the
    // window that has been made active.
    bool click(const QString& window, QPoint clientPoint, int count = 1) const;
    bool key(const QString& window, const QString& keys) const;
    // Holds the key down for that long, as a finger does: the X server repeats it meanwhile.
    bool holdKey(const QString& window, const QString& key, int ms) const;

    QImage screenshot() const;
    QImage screenshot(const QString& window) const
    {
        return screenshot().copy(clientGeometry(window));
    }

private:
    bool startXvfb(QString* error);
    bool startWindowManager(QString* error);

    QProcess xvfb_;
    QProcess windowManager_;
};

// Records the null sink's monitor, as signed 16-bit mono samples at 48 kHz.
class MonitorRecording
{
public:
    static constexpr int SampleRate = 48000;

    explicit MonitorRecording(const SoundSession& session);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool start(QString* error);
    QString file() const { return dir_.filePath(QStringLiteral("monitor.raw")); }
    double seconds() const;
    // Waits until that much more has been recorded, so that the recording's end is
    // sound played after now; this process's events go on meanwhile, so that its
    // own servers keep answering.
    bool recordOn(double seconds) const;
    // The last half second of the recording is that tone.
    bool holdsTone(double frequency) const;

private:
    const SoundSession& session_;
    QTemporaryDir dir_;
    QProcess recorder_;
};

} // namespace ambrelle::testing
