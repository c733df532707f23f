// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/LocalHttpServer.h"

#include "tests/support/IcyPacer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace ambrelle::testing {

namespace {

// Answers HTTP requests from a table of routes keyed by path, and records what was asked of each
// path. The registration methods fill the table; a new connection is then read until its request
// header is complete, and answered once by looking up the path and branching on the route's kind.
// Short replies are written whole and the connection closed, while files and streams get a header
// and then a pacer that sends the audio. Sockets are children of the listening server, which is
// how the methods acting on open connections find them.
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// A metadata block carrying the stream's title, padded to whole 16-byte units.
QByteArray TitleBlock(const QByteArray& title)
{
    QByteArray text;
    if (!title.isEmpty())
        text = "StreamTitle='" + title + "';";
    // Rounds up to whole units: the title "Song" makes 19 bytes of text, (19 + 15) / 16 gives 2,
    // and the text is padded to 32. An empty title gives 0 units, so the block is a single zero
    // byte.
    const int blocks = static_cast<int>((text.size() + 15) / 16);
    text.resize(blocks * 16, '\0');
    return char(blocks) + text;
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
}

bool LocalHttpServer::start()
{
    // Port 0 lets the system pick a free port, so url() and port() are of use only after this has
    // succeeded.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::url(const QString& path) const
{
    // The path goes in last, so a percent sequence in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void LocalHttpServer::serve(const QString& path, const QByteArray& body,
                            const QByteArray& contentType, int status)
{
    Route route;
    route.status = status;
    route.body = body;
    route.contentType = contentType;
    // Replaces whatever the path answered before. The request counts live in their own table and
    // carry on.
    routes_.insert(path, route);
}

void LocalHttpServer::serveLater(const QString& path, const QByteArray& body,
                                 const QByteArray& contentType, int delayMs)
{
    serve(path, body, contentType);
    // Set after serve(), which puts in a fresh route with no delay.
    routes_[path].delayMs = delayMs;
}

void LocalHttpServer::serveStream(const QString& path, const Stream& stream)
{
    Route route;
    route.kind = Route::Kind::Stream;
    route.stream = stream;
    routes_.insert(path, route);
}

void LocalHttpServer::serveFile(const QString& path, const Stream& file)
{
    Route route;
    route.kind = Route::Kind::File;
    route.stream = file;
    routes_.insert(path, route);
}

int LocalHttpServer::allRequests() const
{
    int all = 0;
    for (const int count : requests_)
        all += count;
    return all;
}

void LocalHttpServer::hang(const QString& path)
{
    Route route;
    route.kind = Route::Kind::Hang;
    routes_.insert(path, route);
}

void LocalHttpServer::redirect(const QString& path, const QString& location)
{
    Route route;
    route.kind = Route::Kind::Redirect;
    // The location travels in the body field, and answer() writes it out as the Location header.
    route.body = location.toUtf8();
    routes_.insert(path, route);
}

void LocalHttpServer::silenceStreams()
{
    // Deleting the pacer ends the sending and leaves its socket open. A socket without a pacer
    // yields null, and deleting that does nothing.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
        delete socket->findChild<IcyPacer*>();
}

void LocalHttpServer::resetConnections()
{
    // The loop runs over a list of its own, and closed sockets go by deleteLater(), so aborting
    // one does not upset the rest.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        // No lingering: the client's next read meets a reset, not an orderly end.
        const qintptr fd = socket->socketDescriptor();
        if (fd >= 0) {
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        // Drops unsent data and closes at once, so the linger option has to be set before it.
        socket->abort();
    }
}

int LocalHttpServer::openConnections() const
{
    int open = 0;
    // A socket stays a child until its deferred deletion runs, so the state decides, not the
    // number of children.
    for (const QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void LocalHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so all are taken until none is left.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(&server_);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by every call of the handler for this connection, since a request may arrive in
        // several pieces.
        auto request = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, answered] {
            request->append(socket->readAll());
            // The buffer keeps the blank line once it has come, so without the flag any later data
            // would be answered again.
            if (!*answered && request->contains("\r\n\r\n")) {
                *answered = true;
                answer(socket, *request);
            }
        });
    }
}

void LocalHttpServer::answer(QTcpSocket* socket, const QByteArray& request)
{
    // "GET /a?b=1 HTTP/1.1" gives the path "/a": the query plays no part in the lookup.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() > 1 ? QUrl(QString::fromLatin1(words[1])).path() : QString();
    // Counted before the lookup, so unknown paths count too, and the refusal cycle below sees a
    // number that includes this request.
    requests_[path] += 1;
    // Lower case serves only to find the header; the value is cut from the original request at the
    // same offsets and keeps its letters.
    const int agent = request.toLower().indexOf("\r\nuser-agent:");
    if (agent >= 0) {
        const int from = agent + int(qstrlen("\r\nuser-agent:"));
        userAgents_[path].append(request.mid(from, request.indexOf("\r\n", from) - from).trimmed());
    } else {
        // An empty entry keeps the list in step with the requests.
        userAgents_[path].append(QByteArray());
    }

    const auto route = routes_.constFind(path);
    if (route == routes_.constEnd()) {
        socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Closes only after the buffered reply has been written.
        socket->disconnectFromHost();
        return;
    }
    switch (route->kind) {
    case Route::Kind::Hang:
        return;
    case Route::Kind::Redirect:
        socket->write("HTTP/1.0 302 Found\r\nLocation: " + route->body +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case Route::Kind::Body:
        if (route->delayMs > 0) {
            // Built now and copied into the timer's handler, because the route may be replaced
            // before the delay is over.
            const QByteArray reply =
                "HTTP/1.0 200 OK\r\nContent-Type: " + route->contentType +
                "\r\nContent-Length: " + QByteArray::number(route->body.size()) +
                "\r\nConnection: close\r\n\r\n" + route->body;
            // With the socket as context, the handler is dropped if the connection goes first.
            QTimer::singleShot(route->delayMs, socket, [socket, reply] {
                socket->write(reply);
                socket->disconnectFromHost();
            });
            return;
        }
        socket->write("HTTP/1.0 " + QByteArray::number(route->status) + ' ' +
                      ReasonPhrase(route->status) + "\r\nContent-Type: " + route->contentType +
                      "\r\nContent-Length: " + QByteArray::number(route->body.size()) +
                      "\r\nConnection: close\r\n\r\n" + route->body);
        socket->disconnectFromHost();
        return;
    case Route::Kind::File:
        startFile(socket, route->stream, request, path);
        return;
    case Route::Kind::Stream: {
        // With 2 refusals the cycle is 3: requests 1, 4 and 7 are served, and 2, 3, 5 and 6 get
        // 503. With 0 the cycle is 1 and none is refused.
        const int cycle = route->stream.refusalsAfterEach + 1;
        if ((requests_[path] - 1) % cycle != 0) {
            socket->write("HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const bool withMetadata = request.toLower().contains("\r\nicy-metadata: 1");
        startStream(socket, route->stream, withMetadata);
        return;
    }
    }
}

void LocalHttpServer::startFile(QTcpSocket* socket, const Stream& file, const QByteArray& request,
                                const QString& path)
{
    const qint64 size = file.audio.size();
    qint64 from = 0;
    const int range = request.toLower().indexOf("\r\nrange: bytes=");
    if (range >= 0) {
        const int start = range + int(qstrlen("\r\nrange: bytes="));
        // Only the start of the range is read: "bytes=400-" gives 400.
        from = request.mid(start, request.indexOf('-', start) - start).trimmed().toLongLong();
    }
    rangeStarts_[path].append(from);
    // An empty file ends here too, since 0 is already its size.
    if (from >= size) {
        socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                      QByteArray::number(size) + "\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The last position is inclusive: 1000 bytes asked for from 400 give "bytes 400-999/1000" and
    // a length of 600.
    QByteArray header = range >= 0
                            ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                  QByteArray::number(from) + '-' + QByteArray::number(size - 1) +
                                  '/' + QByteArray::number(size) + "\r\n"
                            : QByteArray("HTTP/1.1 200 OK\r\n");
    header += "Content-Type: " + file.contentType +
              "\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(size - from) +
              "\r\nConnection: close\r\n\r\n";
    socket->write(header);
    IcyPacing pacing;
    pacing.audio = file.audio.mid(from);
    pacing.bytesPerSecond = file.bytesPerSecond;
    pacing.metaInterval = file.icyMetaInterval;
    pacing.withMetadata = false;
    pacing.burstFirstSecond = true;
    // Keeps the pacer from looping the audio. With 1000 bytes, a start at 400 and closeAfterBytes
    // at 700, the limit drops from 600 to 300; a start at 800 gives 0, as a negative limit would
    // mean none.
    pacing.limit = size - from;
    // Cut off where the file's bytes reach that point, wherever the request began.
    if (file.closeAfterBytes >= 0)
        pacing.limit = std::max<qint64>(std::min(pacing.limit, file.closeAfterBytes - from), 0);
    // The socket owns the pacer, so nothing here deletes it.
    new IcyPacer(socket, std::move(pacing));
}

void LocalHttpServer::startStream(QTcpSocket* socket, const Stream& stream, bool withMetadata)
{
    // No length: to the client this is a live stream that could go on forever.
    QByteArray header = "HTTP/1.0 200 OK\r\nContent-Type: " + stream.contentType + "\r\n";
    if (!stream.icyName.isNull())
        header += "icy-name: " + stream.icyName + "\r\n";
    if (withMetadata)
        header += "icy-metaint: " + QByteArray::number(stream.icyMetaInterval) + "\r\n";
    socket->write(header + "\r\n");
    IcyPacing pacing;
    pacing.audio = stream.audio;
    pacing.bytesPerSecond = stream.bytesPerSecond;
    // Has to be the interval announced in icy-metaint, or the client would take metadata for
    // audio.
    pacing.metaInterval = stream.icyMetaInterval;
    pacing.withMetadata = withMetadata;
    pacing.burstFirstSecond = true;
    pacing.limit = stream.closeAfterBytes;
    // Each connection gets its own copy of the title and its own count, so the numbers begin at 1
    // for every client.
    pacing.nextMetadata = [title = stream.icyTitle, numbered = stream.numberTitles,
                           count = 0]() mutable {
        return TitleBlock(numbered ? title + ' ' + QByteArray::number(++count) : title);
    };
    new IcyPacer(socket, std::move(pacing));
}

} // namespace ambrelle::testing
