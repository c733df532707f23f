// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFileSystemWatcher>
#include <QLocalSocket>
#include <QObject>
#include <QString>

namespace ambrelle {

// The sound server's socket (PulseAudio's, or PipeWire's in its place) and
// the folder it lives in: when the folder changes and the socket answers a
// connection, the server is there. A server that was killed leaves its socket
// behind, and its successor makes it anew, so every change is looked at.
class SoundServerWatch : public QObject
{
    Q_OBJECT

public:
    // The socket where PulseAudio's clients find it, from the environment.
    static QString SocketPath();

    explicit SoundServerWatch(QString socketPath, QObject* parent = nullptr);

signals:
    // The server answers at its socket (again).
    void answering();

private:
    void look();

    QString socket_;
    QFileSystemWatcher folder_;
    QLocalSocket probe_;
};

} // namespace ambrelle
