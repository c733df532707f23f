// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SoundServerWatch.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace ambrelle {

QString SoundServerWatch::SocketPath()
{
    // As libpulse looks: the server named, its runtime folder, the user's.
    const QString server = qEnvironmentVariable("PULSE_SERVER");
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
    if (socket_.isEmpty())
        return;
    const QString folder = QFileInfo(socket_).absolutePath();
    if (QFileInfo(folder).isDir())
        folder_.addPath(folder);
    connect(&folder_, &QFileSystemWatcher::directoryChanged, this, &SoundServerWatch::look);
    connect(&probe_, &QLocalSocket::connected, this, [this] {
        probe_.abort();
        emit answering();
    });
}

void SoundServerWatch::look()
{
    if (!QFileInfo::exists(socket_) || probe_.state() != QLocalSocket::UnconnectedState)
        return;
    probe_.connectToServer(socket_);
}

} // namespace ambrelle
