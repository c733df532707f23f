// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace ambrelle::testing {

// A small HTTP server on 127.0.0.1 for what Icecast cannot play: playlist
// files, refusals, streams that break off, hang or carry garbage, and ICY
// titles in a chosen byte encoding. Handlers are registered by path.
class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Stream {
        QByteArray audio; // sent over and over
        QByteArray contentType = "audio/mpeg";
        int bytesPerSecond = 16000;  // 128 kbit/s
        qint64 closeAfterBytes = -1; // break the connection off after this much audio
        int refusalsAfterEach = 0;   // requests answered 503 after each one served
        QByteArray icyName;          // sent as icy-name unless null, an empty one too
        QByteArray icyTitle;         // raw StreamTitle bytes, sent when the client asks
        int icyMetaInterval = 8192;
        bool numberTitles = false; // each metadata block's title followed by its own number
    };

    explicit LocalHttpServer(QObject* parent = nullptr);

    bool start();
    QString url(const QString& path) const;
    int port() const { return server_.serverPort(); }

    void serve(const QString& path, const QByteArray& body, const QByteArray& contentType,
               int status = 200);
    // The same, answered that long after each request, as a slow server answers.
    void serveLater(const QString& path, const QByteArray& body, const QByteArray& contentType,
                    int delayMs);
    void serveStream(const QString& path, const Stream& stream);
    // A file with its length that answers byte ranges, as a web server serves
    // a recording: each request from where the client asks, paced as a stream.
    void serveFile(const QString& path, const Stream& file);
    // Accepts the connection and never answers.
    void hang(const QString& path);
    // Answers 302, sending the client to the location.
    void redirect(const QString& path, const QString& location);

    // A route's new answer reaches only later requests. These act on the
    // connections open now: streams that stop sending but stay open, as under
    // a network that went away, or connections cut off with a reset.
    void silenceStreams();
    void resetConnections();

    int requests(const QString& path) const { return requests_.value(path); }
    // Who asked for the path, by each request's User-Agent, in order.
    QList<QByteArray> userAgents(const QString& path) const { return userAgents_.value(path); }
    // Where each request for a file asked to start, in bytes: 0 without a range.
    QList<qint64> rangeStarts(const QString& path) const { return rangeStarts_.value(path); }
    // Of every path, those served and those not.
    int allRequests() const;
    int openConnections() const;

private:
    struct Route {
        enum class Kind { Body, Stream, File, Hang, Redirect } kind = Kind::Body;
        int status = 200;
        int delayMs = 0;
        QByteArray contentType;
        QByteArray body;
        Stream stream;
    };

    void onConnection();
    void answer(class QTcpSocket* socket, const QByteArray& request);
    void startStream(QTcpSocket* socket, const Stream& stream, bool withMetadata);
    void startFile(QTcpSocket* socket, const Stream& file, const QByteArray& request,
                   const QString& path);

    QTcpServer server_;
    QHash<QString, Route> routes_;
    QHash<QString, int> requests_;
    QHash<QString, QList<qint64>> rangeStarts_;
    QHash<QString, QList<QByteArray>> userAgents_;
};

} // namespace ambrelle::testing
