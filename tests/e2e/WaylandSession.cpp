// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/WaylandSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace ambrelle::testing {

namespace {

constexpr int StartTimeoutMs = 15000;
constexpr char SocketName[] = "ambrelle-e2e";

} // namespace

WaylandSession::WaylandSession(int scale, Input input) : scale_(scale), input_(input) {}

WaylandSession::~WaylandSession()
{
    stop(compositor_);
    stop(xServer_);
}

bool WaylandSession::start(QString* error)
{
    if (!startSound(error))
        return false;
    QProcessEnvironment compositorEnvironment = environment_;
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
    environment_.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(SocketName));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return true;
}

QImage WaylandSession::screenshot() const
{
    // The screenshooter writes its picture into the folder it runs in.
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setProcessEnvironment(environment_);
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(StartTimeoutMs) || shooter.exitCode() != 0)
        return {};
    const QStringList shots =
        QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    return shots.isEmpty() ? QImage() : QImage(QDir(folder.path()).filePath(shots.constLast()));
}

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
    return pointer({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0"),
                    QStringLiteral("mousemove"), right, bottom, QStringLiteral("mousemove"),
                    QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("mousemove"),
                    QString::number(at.x()), QString::number(at.y())},
                   error);
}

bool WaylandSession::drag(QPoint from, QPoint to, QString* error) const
{
    const int asked = moveRequests();
    if (!pointTo(from, error) ||
        !pointer({QStringLiteral("mousedown"), QStringLiteral("1")}, error))
        return false;
    // Weston moves the window with the pointer only from the client's request on.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (moveRequests() == asked && !deadline.hasExpired())
        QThread::msleep(20);
    const bool moving = moveRequests() > asked;
    const QPoint half = (from + to) / 2;
    if (moving &&
        !pointer({QStringLiteral("mousemove"), QString::number(half.x()), QString::number(half.y()),
                  QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())},
                 error))
        return false;
    if (!pointer({QStringLiteral("mouseup"), QStringLiteral("1")}, error))
        return false;
    if (!moving)
        *error = QStringLiteral("no client asked weston to move its window on the press");
    return moving;
}

bool WaylandSession::click(QPoint at, QString* error) const
{
    return pointTo(at, error) && pointer({QStringLiteral("click"), QStringLiteral("1")}, error);
}

bool WaylandSession::keys(const QStringList& keys, QString* error) const
{
    if (input_ != Input::Pointer) {
        *error = QStringLiteral("the session has no keyboard");
        return false;
    }
    return pointer(QStringList{QStringLiteral("key")} + keys, error);
}

bool WaylandSession::pointer(const QStringList& arguments, QString* error) const
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(xEnvironment_);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (xdotool.waitForFinished(StartTimeoutMs) && xdotool.exitStatus() == QProcess::NormalExit &&
        xdotool.exitCode() == 0)
        return true;
    *error = QStringLiteral("xdotool %1 failed: %2")
                 .arg(arguments.join(QLatin1Char(' ')),
                      QString::fromLocal8Bit(xdotool.readAllStandardError()));
    return false;
}

int WaylandSession::moveRequests() const
{
    QFile log(dir_.filePath(QStringLiteral("weston.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression request(QStringLiteral(" rq xdg_toplevel@\\d+\\.move\\("));
    return static_cast<int>(QString::fromLocal8Bit(log.readAll()).count(request));
}

} // namespace ambrelle::testing
