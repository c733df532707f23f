// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFileSystemWatcher>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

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

    // Asked by a player whose output has just failed: the server may have come
    // back before the player heard it had gone. Each server, known by its socket
    // file, is told once this way, so an output that fails for another reason
    // next to a server that answers is not retried over and over; a new server
    // is told again.
    void ask();

signals:
    // The server answers at its socket (again).
    void answering();

private:
    // The socket file as it is now: a server that starts makes it anew.
    struct SocketFile {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changedNs = 0;
        bool operator==(const SocketFile& other) const
        {
            return device == other.device && inode == other.inode && changedNs == other.changedNs;
        }
    };
    std::optional<SocketFile> socketFile() const;
    void look();
    void probe();

    QString socket_;
    QFileSystemWatcher folder_;
    QLocalSocket probe_;
    // The socket file of the server a probe under way is for, when asked.
    std::optional<SocketFile> asking_;
    std::optional<SocketFile> toldWhenAsked_;
    // A server makes its socket a moment before it listens at it: a probe
    // refused then is tried again, for a while after each change.
    QTimer retry_;
    int retriesLeft_ = 0;
};

} // namespace ambrelle
