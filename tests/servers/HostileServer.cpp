// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/servers/HostileServer.h"

#include "tests/support/Connections.h"
#include "tests/support/IcyPacer.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace ambrelle::testing {

namespace {

// A request that has not ended its headers by now is not an HTTP request.
constexpr qsizetype MaxRequestSize = 64 * 1024;

// For "GET /a HTTP/1.1" this gives "/a". A first line with fewer than two words gives an empty
// path, which the redirect case treats like any path other than /a.
QByteArray RequestPath(const QByteArray& request)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.size() >= 2 ? words.at(1) : QByteArray();
}

// Header names may come in any case, so the request is lowered first. The leading line break ties
// the match to the start of a header line.
bool AsksForMetadata(const QByteArray& request)
{
    return request.toLower().contains("\r\nicy-metadata: 1");
}

QByteArray HugeText(qint64 size)
{
    // Not one letter over and over: multi-byte UTF-8 and a quote the parser
    // must not take for the end of the title.
    const QByteArray piece = "Title \xc3\x84 it's ";
    QByteArray text;
    text.reserve(size);
    // Only whole pieces are added, so no two-byte letter is cut in half. A piece has 14 bytes: for
    // HugeSize, 748982 of them make 10485748 bytes, and the line after the loop adds 12 letters to
    // reach the exact size.
    while (text.size() + piece.size() <= size)
        text += piece;
    text.append(size - text.size(), 'x');
    return text;
}

// Deterministic noise, so that every run sends the same garbage.
QByteArray Noise(qsizetype size)
{
    QByteArray noise(size, '\0');
    // The start value must not be zero, because shifts and exclusive-ors would then yield zero for
    // ever.
    quint32 state = 0x2545f491u;
    for (char& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return noise;
}

} // namespace

// The garbage case ignores the audio it is given and repeats 256 KiB of noise in its place.
HostileServer::HostileServer(Behaviour behaviour, QByteArray audio, QObject* parent)
    : QObject(parent), behaviour_(behaviour),
      audio_(behaviour == Behaviour::Garbage ? Noise(256 * 1024) : std::move(audio))
{
    connect(&server_, &QTcpServer::newConnection, this, &HostileServer::onConnection);
}

// Listening stops first, so nobody new gets in. abort() drops each connection without waiting for
// unsent data, which matters for streams that have no end.
HostileServer::~HostileServer()
{
    server_.close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

// The clock starts before the port opens, so the first connection already has a valid time. Port 0
// lets the system pick a free one, and url() is usable only after this.
bool HostileServer::start()
{
    clock_.start();
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString HostileServer::url() const
{
    const char* path = behaviour_ == Behaviour::RedirectLoop ? "/a" : "/stream.mp3";
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(server_.serverPort())
        .arg(QLatin1String(path));
}

// Sockets that are closing, or closed and waiting for deleteLater(), are still children but do not
// count.
int HostileServer::openConnections() const
{
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
    return static_cast<int>(std::count_if(sockets.begin(), sockets.end(), [](QTcpSocket* socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void HostileServer::onConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connectionTimes_.append(clock_.elapsed());
        // The player runs in this process, and the new connection is open on its side.
        mostHeldAtOnce_ = std::max(mostHeldAtOnce_, OwnConnectionsTo(server_.serverPort()));
        // This connection's time is already in the list, so a size of 1 means the first.
        // Connections closed at once are therefore counted as well.
        const bool laterConnection = connectionTimes_.size() > 1;
        if (behaviour_ == Behaviour::ClosesAtOnce ||
            (behaviour_ == Behaviour::PlaysThenClosesAtOnce && laterConnection)) {
            socket->close();
            socket->deleteLater();
            continue;
        }
        // Moves the socket from the QTcpServer to this object, where openConnections() and the
        // destructor look for it.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The request may have arrived before readyRead was connected; without this call it could
        // lie unread. With nothing there yet, it does no harm.
        onReadable(socket);
    }
}

void HostileServer::onReadable(QTcpSocket* socket)
{
    // Whatever follows the first request is read and dropped, so it neither piles up nor gets a
    // second answer.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A request may arrive in pieces; the part so far is kept on the socket itself, one buffer per
    // connection.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    if (request.size() > MaxRequestSize) {
        socket->abort();
        return;
    }
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    ++requests_;
    answer(socket, request);
}

void HostileServer::answer(QTcpSocket* socket, const QByteArray& request)
{
    // The blank line that ends the headers is left out, so that each case can add headers of its
    // own first.
    const QByteArray audioHeaders = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"
                                    "Cache-Control: no-cache\r\n";
    switch (behaviour_) {
    case Behaviour::NeverAnswers:
    case Behaviour::ClosesAtOnce:
        return;
    case Behaviour::RedirectLoop: {
        const QByteArray next = RequestPath(request) == "/a" ? "/b" : "/a";
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + next +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // Closes only after the redirect has been sent, unlike abort().
        socket->disconnectFromHost();
        return;
    }
    case Behaviour::PlaysThenClosesAtOnce:
        socket->write(audioHeaders + "\r\n");
        // 3 s at 16000 bytes a second are 48000 bytes, after which the connection is closed.
        stream(socket, qint64(PlaySeconds) * BytesPerSecond, false, true);
        return;
    case Behaviour::StallsAfterAudio:
        socket->write(audioHeaders + "\r\n");
        // The limit is 32000 bytes. closeAtLimit stays false, so the connection remains open and
        // silent, which is the stall.
        stream(socket, qint64(StallAfterSeconds) * BytesPerSecond, false);
        return;
    case Behaviour::Garbage:
        socket->write(audioHeaders + "\r\n");
        stream(socket, -1, false);
        return;
    case Behaviour::HugeIcyName:
        socket->write(audioHeaders + "icy-name: " + HugeText(HugeSize) + "\r\n\r\n");
        stream(socket, -1, false);
        return;
    case Behaviour::HugeIcyTitle: {
        // A client that did not ask for metadata would take the blocks for audio, so it gets
        // neither the interval header nor a title.
        const bool withMetadata = AsksForMetadata(request);
        socket->write(audioHeaders + "icy-name: Huge title\r\n" +
                      (withMetadata ? "icy-metaint: " + QByteArray::number(IcyMetaInterval) + "\r\n"
                                    : QByteArray()) +
                      "\r\n");
        stream(socket, -1, withMetadata);
        return;
    }
    }
}

void HostileServer::stream(QTcpSocket* socket, qint64 limit, bool withMetadata, bool closeAtLimit)
{
    IcyPacing pacing;
    pacing.audio = audio_;
    pacing.bytesPerSecond = BytesPerSecond;
    pacing.metaInterval = IcyMetaInterval;
    pacing.withMetadata = withMetadata;
    pacing.limit = limit;
    pacing.closeAtLimit = closeAtLimit;
    // The first block may carry a title of any size: the length byte cannot say
    // more than 4080 bytes, so a longer title runs on into what the client takes
    // for audio. Later blocks are empty.
    QByteArray firstTitle =
        behaviour_ == Behaviour::HugeIcyTitle ? HugeText(HugeSize) : QByteArray();
    pacing.nextMetadata = [title = std::move(firstTitle)]() mutable {
        if (title.isEmpty())
            return QByteArray(1, '\0');
        // 255 stands for 255 * 16 = 4080 bytes, yet 10485775 follow with the quotes and the key,
        // so 10481695 of them land in the audio.
        QByteArray block = char(255) + ("StreamTitle='" + title + "';");
        // An empty title is the sign that the block has been sent, so the large one goes out once
        // per connection.
        title.clear();
        return block;
    };
    new IcyPacer(socket, std::move(pacing));
}

} // namespace ambrelle::testing
