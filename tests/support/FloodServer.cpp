// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/FloodServer.h"

#include <QProcess>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ambrelle::testing {

namespace {

// How often a waiting thread looks whether the server is going.
constexpr int PollMs = 100;
// The most that one send() is given, so that serve() gets back to its stop check and its counts in
// small steps.
constexpr qint64 Chunk = 16 * 1024;

// Waits until the descriptor is ready for `events`; false when the server goes
// or the connection fails.
bool WaitFor(int fd, short events, const std::atomic<bool>& stopping)
{
    // A time-out or an interrupted poll goes round again, so a change of stopping is noticed
    // within about PollMs.
    while (!stopping) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, PollMs);
        // A hang-up alone still counts as ready: there may be data left to read, and the next
        // recv() or send() reports the end.
        if (ready > 0)
            return (entry.revents & (POLLERR | POLLNVAL)) == 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

FloodServer::FloodServer(QByteArray audio, qint64 bytesPerSecond)
    : audio_(std::move(audio)), bytesPerSecond_(bytesPerSecond)
{
}

FloodServer::~FloodServer()
{
    // The order matters. The flag ends the loops, and joining the acceptor first means that
    // clients_ no longer grows while it is walked. The listener is closed last, when no thread
    // polls it any more.
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& client : clients_)
        client.join();
    if (listener_ >= 0)
        ::close(listener_);
}

bool FloodServer::start()
{
    // serve() takes its position modulo the audio's size, which must not be 0.
    if (audio_.isEmpty())
        return false;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    // bind() was given port 0, so the system chose one, and getsockname() wrote it into address.
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set, since the thread reads the listener at once.
    acceptor_ = std::thread([this] { accept(); });
    return true;
}

QString FloodServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

// A path that was never asked for gives 0.
qint64 FloodServer::bytesSent(const QString& path) const
{
    const std::lock_guard lock(countsMutex_);
    return bytes_.value(path);
}

int FloodServer::connections(const QString& path) const
{
    const std::lock_guard lock(countsMutex_);
    return connections_.value(path);
}

void FloodServer::count(const QString& path, qint64 bytes, int connections)
{
    const std::lock_guard lock(countsMutex_);
    bytes_[path] += bytes;
    connections_[path] += connections;
}

void FloodServer::accept()
{
    while (WaitFor(listener_, POLLIN, stopping_)) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::lock_guard lock(mutex_);
        // The thread owns fd and closes it here, whichever way serve() returns. Finished threads
        // stay in clients_ until the destructor joins them.
        clients_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void FloodServer::serve(int fd)
{
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n")) {
        if (!WaitFor(fd, POLLIN, stopping_))
            return;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 || request.size() > 64 * 1024)
            return;
        request.append(buffer, got);
    }
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    // "GET /live?x=1 HTTP/1.0" is counted under "/live": the query is left out.
    const QString path = words.size() > 1 ? QUrl(QString::fromLatin1(words[1])).path() : QString();
    count(path, 0, 1);

    const QByteArray header = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
    if (::send(fd, header.constData(), header.size(), MSG_NOSIGNAL) != header.size())
        return;
    const auto begin = std::chrono::steady_clock::now();
    qint64 sent = 0;
    qint64 position = 0;
    while (!stopping_) {
        qint64 chunk = std::min<qint64>(Chunk, audio_.size() - position);
        if (bytesPerSecond_ != LineSpeed) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin);
            // What is due is reckoned from the start, so a late wake-up is made good in the next
            // round. At 16000 bytes a second, 8000 are due after 500 ms; with 7000 sent, 1000 may
            // go now.
            const qint64 due = elapsed.count() * bytesPerSecond_ / 1000 - sent;
            if (due <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            chunk = std::min(chunk, due);
        }
        // A client that stops reading holds the thread here, where it still notices the server
        // going.
        if (!WaitFor(fd, POLLOUT, stopping_))
            return;
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE, which would
        // end the process by default.
        const ssize_t written =
            ::send(fd, audio_.constData() + position, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (written <= 0)
            return;
        sent += written;
        // The audio repeats without end. With 40000 bytes, full sends take 16384, 16384 and 7232,
        // then the position is 0 again.
        position = (position + written) % audio_.size();
        count(path, written, 0);
    }
}

// Blocks until ffmpeg is done, for up to 60 seconds. If it is not installed, fails or takes
// longer, the result is empty, and a FloodServer given that does not start.
QByteArray EncodeMp3Tone(int frequency, double seconds, int kilobitsPerSecond)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2")
                      .arg(frequency)
                      .arg(seconds),
                  "-c:a", "libmp3lame", "-b:a", QStringLiteral("%1k").arg(kilobitsPerSecond),
                  // A live stream carries no tags and no length.
                  "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

} // namespace ambrelle::testing
