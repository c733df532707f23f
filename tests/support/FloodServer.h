// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ambrelle::testing {

// A radio server on 127.0.0.1 that sends an MP3 stream faster than it plays:
// as fast as the client takes it (line speed), or at a fixed rate such as ten
// times real time, as a server with a large burst or an on-demand file does.
// Each client is served by a thread of its own with blocking writes, so the
// pace holds whatever the test's thread is doing, and nothing waits in the
// server beyond what the system's socket buffers hold. Every path is the same
// stream; bytes are counted by path, as the system took them.
class FloodServer
{
public:
    static constexpr qint64 LineSpeed = 0;

    explicit FloodServer(QByteArray audio, qint64 bytesPerSecond = LineSpeed);
    ~FloodServer();
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    bool start();
    QString url(const QString& path) const;

    qint64 bytesSent(const QString& path) const;
    int connections(const QString& path) const;

private:
    void accept();
    void serve(int fd);
    void count(const QString& path, qint64 bytes, int connections);

    QByteArray audio_;
    qint64 bytesPerSecond_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> clients_;
    mutable std::mutex countsMutex_;
    QHash<QString, qint64> bytes_;
    QHash<QString, int> connections_;
};

// A sine tone as a constant-bit-rate MP3, encoded by ffmpeg.
QByteArray EncodeMp3Tone(int frequency, double seconds, int kilobitsPerSecond);

} // namespace ambrelle::testing
