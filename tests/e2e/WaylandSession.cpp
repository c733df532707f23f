// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/WaylandSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace ambrelle::testing {

namespace {

constexpr int StartTimeoutMs = 15000;
constexpr char SocketName[] = "ambrelle-e2e";

} // namespace

WaylandSession::WaylandSession(int scale) : scale_(scale) {}

WaylandSession::~WaylandSession()
{
    stop(compositor_);
}

bool WaylandSession::start(QString* error)
{
    if (!startSound(error))
        return false;
    compositor_.setProcessEnvironment(environment_);
    compositor_.setProcessChannelMode(QProcess::MergedChannels);
    compositor_.setStandardOutputFile(dir_.filePath(QStringLiteral("weston.log")));
    // The pixman renderer draws the output, which the headless back end by itself
    // does not; --debug lets weston's own screenshooter take pictures of it.
    compositor_.start(QStringLiteral("weston"),
                      {QStringLiteral("--backend=headless-backend.so"),
                       QStringLiteral("--socket=%1").arg(QLatin1String(SocketName)),
                       QStringLiteral("--width=%1").arg(ScreenWidth),
                       QStringLiteral("--height=%1").arg(ScreenHeight),
                       QStringLiteral("--scale=%1").arg(scale_), QStringLiteral("--use-pixman"),
                       QStringLiteral("--idle-time=0"), QStringLiteral("--no-config"),
                       QStringLiteral("--debug")});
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

} // namespace ambrelle::testing
