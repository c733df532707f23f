// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/EndWithThisProcess.h"
#include "tests/support/ToneAnalysis.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

namespace ambrelle::testing {

namespace {

constexpr int ToolTimeoutMs = 15000;
constexpr int StartTimeoutMs = 15000;
// One name ties three places together: the sink that the server loads, the monitor that is
// recorded, and the word that startSoundServer() looks for in pactl's answer.
constexpr char SinkName[] = "ambrelle_e2e";

// Gives the number after the first "label:" in a tool's output, so "Width: 640" with the label
// "Width" gives 640. The sign is accepted because a window may lie partly left of or above the
// screen. A label that isn't there gives 0, which can't be told from a real 0.
int Number(const QByteArray& text, const QString& label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) +
                                     QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLocal8Bit(text));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

SoundSession::SoundSession() = default;

SoundSession::~SoundSession()
{
    // The body of a destructor runs before the members go, so the server has been stopped before
    // dir_ removes the folder that holds its socket and state.
    stop(soundServer_);
}

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession()
{
    // The window manager is a client of the X server, so it goes first; otherwise it would lose
    // its display while running. The sound server follows in the base class's destructor.
    stop(windowManager_);
    stop(xvfb_);
}

void SoundSession::stop(QProcess& process)
{
    EndChild(process, 5000);
}

bool DesktopSession::start(QString* error)
{
    // The order matters: startSound() assigns environment_ afresh, startXvfb() adds DISPLAY to it,
    // and the window manager is started with the result. The first step that fails ends the chain,
    // and its message is the one left in *error.
    return startSound(error) && startXvfb(error) && startWindowManager(error);
}

bool SoundSession::startSound(QString* error)
{
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // A home and runtime folder of the session's own, so that nothing of the
    // machine's user (window manager or sound settings, a running sound server)
    // takes part.
    const QString home = dir_.filePath(QStringLiteral("home"));
    const QString runtime = runtimeFolder();
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // A runtime folder is meant to be open to its owner alone, and mkpath() by itself would leave
    // the mode to the umask.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The machine's environment is the base, so that PATH and the like still work. What would lead
    // to the user's desktop or sound is then removed or replaced. DISPLAY comes back only in
    // startXvfb(), so the sound server starts without one.
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"QT_QPA_PLATFORM", "QT_FONT_DPI", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
          "DBUS_SESSION_BUS_ADDRESS", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE"})
        environment_.remove(QString::fromLatin1(name));
    environment_.insert(QStringLiteral("HOME"), home);
    // A bus address that leads nowhere: the program must not find the user's
    // session bus, nor start one of its own.
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                        QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment_.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    environment_.insert(QStringLiteral("PULSE_STATE_PATH"), home + QStringLiteral("/pulse"));
    // startSoundServer() takes the socket's path from this value, so the server listens exactly
    // where the programs look for it.
    environment_.insert(QStringLiteral("PULSE_SERVER"),
                        QStringLiteral("unix:") + runtime + QStringLiteral("/native"));
    return startSoundServer(error);
}

bool DesktopSession::startXvfb(QString* error)
{
    const QString display = startXServer(xvfb_, {ScreenWidth, ScreenHeight}, error);
    // An empty display is startXServer()'s only sign of failure; *error has been filled in by
    // then.
    if (display.isEmpty())
        return false;
    environment_.insert(QStringLiteral("DISPLAY"), display);
    return true;
}

QString SoundSession::startXServer(QProcess& server, QSize screen, QString* error)
{
    // Xvfb picks a free display itself and writes its number to the given descriptor.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    EndWithThisProcess(server);
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"),
                  QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                  QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("Xvfb did not start: ") + server.errorString();
        return {};
    }
    QByteArray display;
    const QDeadlineTimer deadline(StartTimeoutMs);
    // The number may arrive in pieces, and only the newline shows that it is whole: "1" followed
    // by "07\n" is display 107, not 1. The loop also ends when the server dies, so a failed start
    // doesn't take the full timeout.
    while (!display.contains('\n') && !deadline.hasExpired() &&
           server.state() == QProcess::Running) {
        // A short wait, so that the deadline and the server's state are looked at about ten times
        // a second even when nothing arrives.
        server.waitForReadyRead(100);
        display += server.readAllStandardOutput();
    }
    if (!display.contains('\n')) {
        *error = QStringLiteral("Xvfb gave no display: ") +
                 QString::fromLocal8Bit(server.readAllStandardError());
        return {};
    }
    // The newline is trimmed off, so "99\n" becomes ":99", the form that DISPLAY takes.
    return QStringLiteral(":") + QString::fromLatin1(display.trimmed());
}

bool DesktopSession::startWindowManager(QString* error)
{
    // The environment must already hold DISPLAY, which is why startXvfb() comes before this.
    windowManager_.setProcessEnvironment(environment_);
    windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    EndWithThisProcess(windowManager_);
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager_.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("openbox did not start: ") + windowManager_.errorString();
        return false;
    }
    // Openbox names itself on the root window once it manages the screen.
    const QDeadlineTimer deadline(StartTimeoutMs);
    // A process that has started does not yet manage the screen. A window opened too early could
    // be shown without a frame, so start() returns only after this check has succeeded.
    while (!deadline.hasExpired() && windowManager_.state() == QProcess::Running) {
        const ToolResult check =
            tool(QStringLiteral("xprop"),
                 {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // The exit status is not enough: xprop also answers normally for a property that isn't
        // set, and only a set one prints a window id.
        if (check.ok && check.output.contains("window id"))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("openbox did not take the screen");
    return false;
}

bool SoundSession::startSoundServer(QString* error)
{
    // Cuts off the five characters of "unix:", so "unix:/tmp/x/runtime/native" gives
    // "/tmp/x/runtime/native". startSound() must have filled in the environment before. A restart
    // reads the same value, so programs find the new server at the old address.
    const QString socket = environment_.value(QStringLiteral("PULSE_SERVER")).mid(5);
    soundServer_.setProcessEnvironment(environment_);
    // Merged, so that readAll() below can put the server's log, which goes to stderr, into the
    // error message.
    soundServer_.setProcessChannelMode(QProcess::MergedChannels);
    EndWithThisProcess(soundServer_);
    // No default script: the null sink is the only output, and nothing is loaded
    // that could reach for a sound card, the X server or D-Bus.
    soundServer_.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=%1").arg(QLatin1String(SinkName)),
         QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket)});
    if (!soundServer_.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("pulseaudio did not start: ") + soundServer_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && soundServer_.state() == QProcess::Running) {
        const ToolResult info = tool(QStringLiteral("pactl"), {QStringLiteral("info")});
        // pactl's info names the default sink. Finding the null sink there shows both that the
        // socket answers and that the sink has been loaded.
        if (info.ok && info.output.contains(SinkName))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("pulseaudio did not answer: ") +
             QString::fromLocal8Bit(soundServer_.readAll());
    return false;
}

void SoundSession::killSoundServer()
{
    // kill() gives the server no chance to say goodbye to its clients. The wait lets the QProcess
    // reach NotRunning, without which it could not be started again.
    soundServer_.kill();
    soundServer_.waitForFinished(5000);
}

bool SoundSession::restartSoundServer(QString* error)
{
    // Call killSoundServer() first: a QProcess that is still running refuses a second start. The
    // folders and the environment are kept as startSound() made them.
    return startSoundServer(error);
}

QString SoundSession::monitorSource() const
{
    // PulseAudio gives each sink a monitor source named after it, here "ambrelle_e2e.monitor".
    return QLatin1String(SinkName) + QStringLiteral(".monitor");
}

SoundSession::ToolResult SoundSession::tool(const QString& program,
                                            const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(program, arguments);
    // False both when the tool could not be started and when it ran out of time. Either way the
    // caller gets a default result, with ok false and no output. The wait blocks this thread, so
    // no events of this process are handled meanwhile.
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        // Waits for the killed tool to be gone, so that the local QProcess is not destroyed with
        // its child still running.
        process.waitForFinished(ToolTimeoutMs);
        return {};
    }
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

bool SoundSession::act(const QString& program, const QStringList& arguments) const
{
    const ToolResult result = tool(program, arguments);
    if (!result.ok)
        qWarning("%s %s failed: %s", qPrintable(program),
                 qPrintable(arguments.join(QLatin1Char(' '))), result.errors.constData());
    return result.ok;
}

QStringList DesktopSession::findWindows(qint64 pid, const QString& namePattern) const
{
    // With --all a window must match both the process and the name; xdotool would otherwise accept
    // either.
    const ToolResult found = tool(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--all"),
                                   QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                   QString::number(pid), QStringLiteral("--name"), namePattern});
    // Finding nothing is an ordinary answer while a window is still awaited, so this uses tool()
    // and not act(), which would warn at each look.
    if (!found.ok)
        return {};
    // There is one id on each line, and the last line ends in a newline too. Skipping empty parts
    // keeps "123\n" from giving a second, empty id.
    return QString::fromLatin1(found.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString DesktopSession::waitForWindow(QProcess& process, const QString& namePattern,
                                      int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        const QStringList windows = findWindows(process.processId(), namePattern);
        // With two matches it goes on looking, since it can't tell which is meant; it succeeds if
        // one of them closes in time.
        if (windows.size() == 1)
            return windows.first();
        // Also the pause between looks: it notices the process's end at once.
        process.waitForFinished(50);
    }
    return {};
}

QRect DesktopSession::clientGeometry(const QString& window) const
{
    const ToolResult info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info.ok)
        return {};
    // The position and size are those of the client area in screen coordinates, without the frame.
    // A failed call gives an empty rectangle instead, which click() checks for.
    return {Number(info.output, QStringLiteral("Absolute upper-left X")),
            Number(info.output, QStringLiteral("Absolute upper-left Y")),
            Number(info.output, QStringLiteral("Width")),
            Number(info.output, QStringLiteral("Height"))};
}

QMargins DesktopSession::frameExtents(const QString& window) const
{
    const ToolResult property =
        tool(QStringLiteral("xprop"),
             {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
            .match(QString::fromLatin1(property.output));
    if (!property.ok || !match.hasMatch())
        return {};
    // The property's order is left, right, top, bottom, but QMargins takes left, top, right,
    // bottom, so the second and third numbers change places. "= 1, 2, 20, 5" becomes QMargins(1,
    // 20, 2, 5).
    return {match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(),
            match.captured(4).toInt()};
}

QMargins DesktopSession::waitForFrame(const QString& window, int timeoutMs) const
{
    QMargins frame;
    const bool framed = QTest::qWaitFor(
        [&] {
            frame = frameExtents(window);
            // frameExtents() gives zero margins while the property is missing, so a top above 0,
            // where the title bar is, counts as framed. A window without a title bar would wait
            // until the timeout.
            return frame.top() > 0;
        },
        timeoutMs);
    // On a timeout the last margins read are dropped, as they may be those of a frame without a
    // top.
    return framed ? frame : QMargins();
}

QString DesktopSession::properties(const QString& window, const QStringList& names) const
{
    // The exit status is not passed on: a failed call gives whatever was printed, perhaps nothing.
    return QString::fromLatin1(
        tool(QStringLiteral("xprop"), QStringList{QStringLiteral("-id"), window} + names).output);
}

bool DesktopSession::viewable(const QString& window) const
{
    const ToolResult info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    // xwininfo's other states, IsUnMapped and IsUnviewable, do not contain this text.
    return info.ok && info.output.contains("Map State: IsViewable");
}

QString DesktopSession::activeWindow() const
{
    const ToolResult active = tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    // Trimmed, so that the id can be compared directly with those from findWindows(), which
    // xdotool prints in the same form.
    return active.ok ? QString::fromLatin1(active.output.trimmed()) : QString();
}

bool DesktopSession::minimize(const QString& window) const
{
    return act(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
}

bool DesktopSession::click(const QString& window, QPoint clientPoint, int count) const
{
    // Asked anew for each click, because the window may have moved or changed size since the last
    // one.
    const QRect client = clientGeometry(window);
    if (client.isEmpty()) {
        qWarning("window %s has no geometry", qPrintable(window));
        return false;
    }
    // A client area at (100, 50) and a point of (10, 20) give (110, 70) on the screen. The click
    // goes to whatever window lies on top there.
    const QPoint at = client.topLeft() + clientPoint;
    // Repeated clicks come 80 ms apart, so a count of 2 falls well within Qt's default
    // double-click time of 400 ms.
    return act(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
                QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

bool DesktopSession::key(const QString& window, const QString& keys) const
{
    // --sync waits until the window is active before the key is sent; without it the key could
    // still reach the window that was active before.
    return act(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

bool DesktopSession::holdKey(const QString& window, const QString& key, int ms) const
{
    // One xdotool run does the whole chain, so the press and the release belong together; 1500 ms
    // becomes "sleep 1.5". The hold must stay well below ToolTimeoutMs, because tool() kills
    // xdotool after that, before it gets to the keyup.
    return act(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                QStringLiteral("keydown"), key, QStringLiteral("sleep"),
                QString::number(ms / 1000.0), QStringLiteral("keyup"), key});
}

QImage DesktopSession::screenshot() const
{
    // "png:-" writes the picture to standard output, so the tool's output is the image itself and
    // no file is needed.
    const ToolResult shot =
        tool(QStringLiteral("import"),
             {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    return shot.ok ? QImage::fromData(shot.output, "PNG") : QImage();
}

// Only a reference is kept, so the session must outlive the recording.
MonitorRecording::MonitorRecording(const SoundSession& session) : session_(session) {}

MonitorRecording::~MonitorRecording()
{
    if (recorder_.state() == QProcess::NotRunning)
        return;
    // Asked to end first, so that parecord can finish its file, and killed only if it doesn't
    // within 5 seconds. It must be gone before dir_ removes the folder it writes to.
    recorder_.terminate();
    if (!recorder_.waitForFinished(5000)) {
        recorder_.kill();
        recorder_.waitForFinished(5000);
    }
}

bool MonitorRecording::start(QString* error)
{
    // The session's sound server must be running by now; the environment leads parecord to it.
    recorder_.setProcessEnvironment(session_.programEnvironment());
    recorder_.setProcessChannelMode(QProcess::MergedChannels);
    EndWithThisProcess(recorder_);
    // A short latency, so that the file's end is never far behind what is playing.
    recorder_.start(QStringLiteral("parecord"),
                    {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--channels=1"), QStringLiteral("--rate=%1").arg(SampleRate),
                     QStringLiteral("--latency-msec=20"),
                     QStringLiteral("--device=") + session_.monitorSource(), file()});
    if (!recorder_.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("parecord did not start: ") + recorder_.errorString();
        return false;
    }
    // The idle null sink gives silence, so the file grows from the start.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && recorder_.state() == QProcess::Running) {
        // More than 9600 bytes, a tenth of a second, must be in the file. That shows that sound
        // data really flows, which a started process alone does not.
        if (seconds() > 0.1)
            return true;
        QThread::msleep(20);
    }
    *error =
        QStringLiteral("parecord records nothing: ") + QString::fromLocal8Bit(recorder_.readAll());
    return false;
}

double MonitorRecording::seconds() const
{
    // Raw samples have no header, so the size alone gives the length: at 2 bytes a sample, 96000
    // bytes are one second. A file that doesn't exist yet counts as 0 seconds.
    return static_cast<double>(QFileInfo(file()).size()) / (2.0 * SampleRate);
}

bool MonitorRecording::recordOn(double more) const
{
    const double until = seconds() + more;
    // The time asked for is added to the usual allowance, so recordOn(2) may take up to 17
    // seconds. If the recorder stops, the wait ends early with false.
    const QDeadlineTimer deadline(StartTimeoutMs + static_cast<int>(more * 1000));
    while (!deadline.hasExpired() && recorder_.state() == QProcess::Running) {
        if (seconds() >= until)
            return true;
        QTest::qWait(20);
    }
    return false;
}

bool MonitorRecording::holdsTone(double frequency) const
{
    // To judge what plays after some action, call recordOn() with at least 0.5 first; otherwise
    // the half second looked at still holds sound from before it.
    return CheckTone(file(), SampleRate, frequency, 0.5).holdsTone();
}

} // namespace ambrelle::testing
