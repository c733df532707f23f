// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/WaylandSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace ambrelle::testing {

namespace {

// Brings up a private compositor, weston or sway, and lets a test look at its output and feed it
// input. Starting goes sound first, then an X server where a pointer is wanted, then the
// compositor; once its socket is there, environment_ is pointed at it, and the helper programs for
// pictures and sway's commands run with that environment. Input goes by xdotool to the X server
// that holds weston's window, and what weston did with it is read back from its log. Every call
// here is thus of use only after start() has succeeded.
constexpr int StartTimeoutMs = 15000;
constexpr char SocketName[] = "ambrelle-e2e";
// Serves as both the user and the group number when root hands sway's folder and process over.
constexpr uid_t Nobody = 65534;

} // namespace

// Only keeps the choices; no process runs until start().
WaylandSession::WaylandSession(int scale, Input input, Compositor compositor)
    : scale_(scale), input_(input), kind_(compositor)
{
}

// The compositor goes first, since with a pointer it is itself a client of the X server and would
// otherwise lose its display while running.
WaylandSession::~WaylandSession()
{
    stop(compositor_);
    stop(xServer_);
}

// Gives true only once the compositor's socket exists, so a program started next can connect at
// once. A failure part of the way leaves what already runs to the destructor.
bool WaylandSession::start(QString* error)
{
    if (!startSound(error))
        return false;
    // Sway takes its own way from here on; the input choice plays no part in how it is started.
    if (kind_ == Compositor::Sway)
        return startSway(error);
    // Copied before WAYLAND_DISPLAY is added below, so weston is not told of the socket it is
    // itself to make.
    QProcessEnvironment compositorEnvironment = environment_;
    // At scale 2 the output is still 1024 by 768 points, but 2048 by 1536 pixels on a picture. An
    // idle time of 0 keeps weston from blanking the output during a long wait.
    QStringList arguments{QStringLiteral("--socket=%1").arg(QLatin1String(SocketName)),
                          QStringLiteral("--width=%1").arg(ScreenWidth),
                          QStringLiteral("--height=%1").arg(ScreenHeight),
                          QStringLiteral("--scale=%1").arg(scale_),
                          QStringLiteral("--use-pixman"),
                          QStringLiteral("--idle-time=0"),
                          QStringLiteral("--no-config"),
                          QStringLiteral("--debug")};
    if (input_ == Input::Pointer) {
        // The X server's screen holds weston's window, which it opens at the top left.
        const QString display = startXServer(xServer_, {ScreenWidth, ScreenHeight}, error);
        if (display.isEmpty())
            return false;
        // DISPLAY goes into this copy alone, which weston and xdotool get; environment_ stays
        // without it.
        xEnvironment_ = environment_;
        xEnvironment_.insert(QStringLiteral("DISPLAY"), display);
        compositorEnvironment = xEnvironment_;
        // The protocol in weston's log tells when a client asks to move its window.
        arguments << QStringLiteral("--backend=x11-backend.so")
                  << QStringLiteral("--logger-scopes=log,proto");
    } else {
        arguments << QStringLiteral("--backend=headless-backend.so");
    }
    compositor_.setProcessEnvironment(compositorEnvironment);
    // Errors and protocol messages land in the one file that logLines() searches and that a failed
    // start quotes.
    compositor_.setProcessChannelMode(QProcess::MergedChannels);
    compositor_.setStandardOutputFile(dir_.filePath(QStringLiteral("weston.log")));
    // The pixman renderer draws the output, which the headless back end by itself
    // does not; --debug lets weston's own screenshooter take pictures of it.
    compositor_.start(QStringLiteral("weston"), arguments);
    if (!compositor_.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("weston did not start: ") + compositor_.errorString();
        return false;
    }
    // The socket appears once weston takes clients.
    const QString socket = QDir(runtimeFolder()).filePath(QLatin1String(SocketName));
    // The wait ends at the socket, at the deadline or at weston's own end, whichever is first, so
    // a weston that exits early does not cost the full 15 seconds. The file is looked for once
    // more below to tell these apart.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() &&
           compositor_.state() == QProcess::Running)
        QThread::msleep(20);
    if (!QFileInfo::exists(socket)) {
        QFile log(dir_.filePath(QStringLiteral("weston.log")));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("weston made no socket: ") + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    // A bare name is enough here, as Wayland clients look it up in XDG_RUNTIME_DIR.
    environment_.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(SocketName));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return true;
}

// Does for sway what the rest of start() does for weston: prepares a folder and a configuration,
// starts it, and waits for its sockets before environment_ is changed.
bool WaylandSession::startSway(QString* error)
{
    // Sway's own runtime folder, which it must own; its socket is reached by its path,
    // and the programs keep the session's runtime folder and its buses.
    swayFolder_ = swayDir_.filePath(QStringLiteral("runtime"));
    const bool root = ::geteuid() == 0;
    // The runtime folder is for its owner alone. Under root that owner becomes the unprivileged
    // user, and the temporary folder round it, created for root only, is opened to 0755 so that
    // this user can pass through to it.
    if (!swayDir_.isValid() || !QDir().mkpath(swayFolder_) ||
        ::chmod(qPrintable(swayFolder_), 0700) != 0 ||
        (root && (::chmod(qPrintable(swayDir_.path()), 0755) != 0 ||
                  ::chown(qPrintable(swayFolder_), Nobody, Nobody) != 0))) {
        *error = QStringLiteral("no runtime folder for sway");
        return false;
    }
    const QString config = swayDir_.filePath(QStringLiteral("sway.conf"));
    QFile file(config);
    // Sway counts the resolution in pixels, unlike weston's width and height: at scale 2 these
    // 1024 by 768 pixels make 512 by 384 points.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("output HEADLESS-1 resolution %1x%2 scale %3\n")
                       .arg(ScreenWidth)
                       .arg(ScreenHeight)
                       .arg(scale_)
                       .toUtf8()) < 0) {
        *error = QStringLiteral("sway's configuration could not be written");
        return false;
    }
    // Writes out what QFile still buffers; sway reads the file as soon as it starts.
    file.close();
    // A copy again, so that sway's runtime folder does not reach the programs through
    // environment_.
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), swayFolder_);
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    // Lets wlroots start although there is no input device.
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    compositor_.setProcessEnvironment(environment);
    compositor_.setProcessChannelMode(QProcess::MergedChannels);
    compositor_.setStandardOutputFile(dir_.filePath(QStringLiteral("sway.log")));
    const QStringList arguments{QStringLiteral("-c"), config};
    // setpriv changes user and group, then becomes sway in the same process, so compositor_ holds
    // sway itself and its state and end are sway's. What follows the word sway in the list goes to
    // sway, not to setpriv.
    if (root)
        compositor_.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                                      QStringLiteral("--regid=%1").arg(Nobody),
                                      QStringLiteral("--clear-groups"), QStringLiteral("sway")} +
                              arguments);
    else
        compositor_.start(QStringLiteral("sway"), arguments);
    // Under root this tells only that setpriv started. If sway cannot be run after it, the process
    // ends, the loop below stops early and the log says why.
    if (!compositor_.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("sway did not start: ") + compositor_.errorString();
        return false;
    }
    // Sway names its socket itself, and takes clients once its IPC socket is there too.
    const QDir folder(swayFolder_);
    QString socket;
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && compositor_.state() == QProcess::Running) {
        // Sockets are listed only with QDir::System. The wildcard also takes in the lock file
        // beside the socket, so the expression keeps wayland-1 and drops wayland-1.lock.
        const QStringList sockets =
            folder.entryList({QStringLiteral("wayland-*")}, QDir::Files | QDir::System)
                .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        if (!sockets.isEmpty() &&
            !folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::Files | QDir::System)
                 .isEmpty()) {
            socket = folder.filePath(sockets.first());
            break;
        }
        QThread::msleep(20);
    }
    if (socket.isEmpty()) {
        QFile log(dir_.filePath(QStringLiteral("sway.log")));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("sway made no socket: ") + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    // The full path, since XDG_RUNTIME_DIR in this environment names another folder; Wayland
    // clients accept an absolute path here.
    environment_.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return true;
}

// Runs swaymsg to its end and gives its raw answer. No IPC socket, a timeout and a non-zero exit
// all give an empty one, which parses to empty JSON: windows() then finds nothing and close()
// gives false.
QByteArray WaylandSession::sway(const QStringList& arguments) const
{
    const QDir folder(swayFolder_);
    const QStringList sockets =
        folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::Files | QDir::System);
    if (sockets.isEmpty())
        return {};
    QProcess swaymsg;
    swaymsg.setProcessEnvironment(environment_);
    swaymsg.start(QStringLiteral("swaymsg"),
                  QStringList{QStringLiteral("-s"), folder.filePath(sockets.first())} + arguments);
    if (!swaymsg.waitForFinished(StartTimeoutMs) || swaymsg.exitCode() != 0)
        return {};
    return swaymsg.readAllStandardOutput();
}

// Walks sway's whole tree, outputs and workspaces included, and picks the nodes that carry this
// pid. The order is the tree's, a parent before its children, so an empty list means either no
// window or no answer from sway.
QList<WaylandSession::ComposedWindow> WaylandSession::windows(qint64 pid) const
{
    QList<ComposedWindow> found;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.value(QStringLiteral("pid")).toInteger() == pid) {
            const QJsonObject client = node.value(QStringLiteral("window_rect")).toObject();
            found.append(
                {node.value(QStringLiteral("id")).toInteger(),
                 node.value(QStringLiteral("name")).toString(),
                 QSize(client.value(QStringLiteral("width")).toInt(),
                       client.value(QStringLiteral("height")).toInt()),
                 node.value(QStringLiteral("border")).toString() == QLatin1String("normal")});
        }
        // Sway keeps tiled and floating children in separate lists; dialogs are often in the
        // second.
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                walk(child.toObject());
        }
    };
    walk(QJsonDocument::fromJson(
             sway({QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")}))
             .object());
    return found;
}

// For id 7 the command is "[con_id=7] kill". True means that sway took the command, not that the
// window has gone: the program is only asked to close, so wait on windows() for that.
bool WaylandSession::close(qint64 id) const
{
    const QJsonArray answers =
        QJsonDocument::fromJson(sway({QStringLiteral("-r"), QStringLiteral("[con_id=%1]").arg(id),
                                      QStringLiteral("kill")}))
            .array();
    return !answers.isEmpty() &&
           answers.first().toObject().value(QStringLiteral("success")).toBool();
}

QImage WaylandSession::screenshot() const
{
    if (kind_ == Compositor::Sway) {
        // The folder is removed on return; the QImage has read the whole file by then.
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath(QStringLiteral("output.png"));
        QProcess grim;
        grim.setProcessEnvironment(environment_);
        grim.start(QStringLiteral("grim"), {file});
        if (!grim.waitForFinished(StartTimeoutMs) || grim.exitCode() != 0)
            return {};
        return QImage(file);
    }
    // The screenshooter writes its picture into the folder it runs in.
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setProcessEnvironment(environment_);
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(StartTimeoutMs) || shooter.exitCode() != 0)
        return {};
    // Sorted by name, so that the last one is taken should there be several.
    const QStringList shots =
        QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    return shots.isEmpty() ? QImage() : QImage(QDir(folder.path()).filePath(shots.constLast()));
}

// Leaves both pointers at the given point, which has to lie on the output for them to stay
// together.
bool WaylandSession::pointTo(QPoint at, QString* error) const
{
    if (input_ != Input::Pointer) {
        *error = QStringLiteral("the session has no pointer");
        return false;
    }
    // Weston's X11 back end moves its own pointer by the X pointer's motion, not to
    // its place; driven into the output's corners, the two meet there and stay
    // together while the pointer stays on the output.
    const QString right = QString::number(ScreenWidth - 1);
    const QString bottom = QString::number(ScreenHeight - 1);
    // Both corners are needed. With the X pointer at x 100 and weston's at 500, going to 0 brings
    // weston's only to 400; going on to 1023 stops both at the right edge, and from there they
    // move alike.
    return pointer({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0"),
                    QStringLiteral("mousemove"), right, bottom, QStringLiteral("mousemove"),
                    QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("mousemove"),
                    QString::number(at.x()), QString::number(at.y())},
                   error);
}

// Press, wait for the client's request, move, release. The motion is plain mousemove and not
// pointTo(), whose trip through the corners would drag the window along.
bool WaylandSession::drag(QPoint from, QPoint to, QString* error) const
{
    // Counted before the press, so that requests from earlier drags in the same log do not pass
    // for this one.
    const int asked = moveRequests();
    if (!pointTo(from, error) ||
        !pointer({QStringLiteral("mousedown"), QStringLiteral("1")}, error))
        return false;
    // Weston moves the window with the pointer only from the client's request on.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (moveRequests() == asked && !deadline.hasExpired())
        QThread::msleep(20);
    // Counted once more, so a request logged just as the time ran out still counts.
    const bool moving = moveRequests() > asked;
    // The way is made in two motions: from 100, 100 to 300, 200 it passes 200, 150.
    const QPoint half = (from + to) / 2;
    if (moving &&
        !pointer({QStringLiteral("mousemove"), QString::number(half.x()), QString::number(half.y()),
                  QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())},
                 error))
        return false;
    // The button is released also where no client asked, or it would still be held at the next
    // click.
    if (!pointer({QStringLiteral("mouseup"), QStringLiteral("1")}, error))
        return false;
    if (!moving)
        *error = QStringLiteral("no client asked weston to move its window on the press");
    return moving;
}

// The click is sent only if the pointer got there; *error tells of the step that failed.
bool WaylandSession::click(QPoint at, QString* error) const
{
    return pointTo(at, error) && pointer({QStringLiteral("click"), QStringLiteral("1")}, error);
}

// All the keys go in one xdotool call, which keeps their order.
bool WaylandSession::keys(const QStringList& keys, QString* error) const
{
    if (input_ != Input::Pointer) {
        *error = QStringLiteral("the session has no keyboard");
        return false;
    }
    return pointer(QStringList{QStringLiteral("key")} + keys, error);
}

// Waits for xdotool to end, which says that the X server has the input, not that weston or a
// program has acted on it; drag() watches the log for that.
bool WaylandSession::pointer(const QStringList& arguments, QString* error) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(xEnvironment_);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    if (xdotool.waitForFinished(StartTimeoutMs) && xdotool.exitStatus() == QProcess::NormalExit &&
        xdotool.exitCode() == 0)
        return true;
    *error = QStringLiteral("xdotool %1 failed: %2")
                 .arg(arguments.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(xdotool.readAllStandardError()));
    return false;
}

// Reads the whole log afresh at each call and counts matches, not lines: two on one line count as
// two. A log that cannot be opened counts as 0.
int WaylandSession::logLines(const QRegularExpression& line) const
{
    QFile log(dir_.filePath(QStringLiteral("weston.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(QString::fromLocal8Bit(log.readAll()).count(line));
}

int WaylandSession::moveRequests() const
{
    static const QRegularExpression request(QStringLiteral(" rq xdg_toplevel@\\d+\\.move\\("));
    return logLines(request);
}

// The count runs from the session's start, so compare it before and after a step. The pattern is
// joined on as it is: alternatives need a group of their own, or " ev " would belong to the first
// alone.
int WaylandSession::messagesSent(const QString& pattern) const
{
    return logLines(QRegularExpression(QStringLiteral(" ev ") + pattern));
}

} // namespace ambrelle::testing
