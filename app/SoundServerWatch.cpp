// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SoundServerWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <utility>

namespace ambrelle {

namespace {

// Two seconds after a change in the folder, in tenths.
constexpr int RetryMs = 100;
constexpr int RetriesAfterChange = 20;

} // namespace

QString SoundServerWatch::SocketPath()
{
    // As libpulse looks: the server named, its runtime folder, the user's.
    const QString server = qEnvironmentVariable("PULSE_SERVER");
    // The value unix:/tmp/p gives /tmp/p; one that is no path, such as a host name, falls through
    // to the folders below.
    if (server.startsWith(QStringLiteral("unix:")))
        return server.mid(5);
    if (server.startsWith(QLatin1Char('/')))
        return server;
    const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/native");
    const QString user = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return user.isEmpty() ? QString() : user + QStringLiteral("/pulse/native");
}

SoundServerWatch::SoundServerWatch(QString socketPath, QObject* parent)
    : QObject(parent), socket_(std::move(socketPath))
{
    // With no path nothing is connected, and ask() finds no file to probe, so the watch stays
    // silent.
    if (socket_.isEmpty())
        return;
    const QString folder = QFileInfo(socket_).absolutePath();
    if (QFileInfo(folder).isDir())
        folder_.addPath(folder);
    connect(&folder_, &QFileSystemWatcher::directoryChanged, this, &SoundServerWatch::look);
    connect(&probe_, &QLocalSocket::connected, this, [this] {
        // Connecting was the whole question; dropping the link at once lets the next probe pass
        // its state check.
        probe_.abort();
        // Noted only on success, so a server that refused an ask() can be asked about again.
        if (asking_)
            toldWhenAsked_ = std::exchange(asking_, std::nullopt);
        emit answering();
    });
    connect(&probe_, &QLocalSocket::errorOccurred, this, [this] {
        asking_.reset();
        // Only look() refills this count, so a refused ask() with none left is not retried.
        if (retriesLeft_ > 0) {
            --retriesLeft_;
            retry_.start();
        }
    });
    retry_.setSingleShot(true);
    retry_.setInterval(RetryMs);
    connect(&retry_, &QTimer::timeout, this, &SoundServerWatch::probe);
}

std::optional<SoundServerWatch::SocketFile> SoundServerWatch::socketFile() const
{
    struct stat file {
    };
    if (::stat(QFile::encodeName(socket_).constData(), &file) != 0)
        return std::nullopt;
    // An inode number can be reused, so the change time helps tell a new socket from the old.
    return SocketFile{static_cast<quint64>(file.st_dev), static_cast<quint64>(file.st_ino),
                      static_cast<qint64>(file.st_ctim.tv_sec) * 1000000000 + file.st_ctim.tv_nsec};
}

void SoundServerWatch::ask()
{
    const std::optional<SocketFile> now = socketFile();
    if (!now || now == toldWhenAsked_ || probe_.state() != QLocalSocket::UnconnectedState)
        return;
    asking_ = now;
    probe_.connectToServer(socket_);
}

void SoundServerWatch::look()
{
    // Refilled, not added to: a burst of changes still ends in at most 20 retries after the last.
    retriesLeft_ = RetriesAfterChange;
    probe();
}

void SoundServerWatch::probe()
{
    // A missing socket ends the retries, since without an attempt no error restarts the timer; the
    // next folder change begins them anew.
    if (!QFileInfo::exists(socket_) || probe_.state() != QLocalSocket::UnconnectedState)
        return;
    probe_.connectToServer(socket_);
}

} // namespace ambrelle
