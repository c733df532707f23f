// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "playback/rules/NetworkTrust.h"
#include "playback/rules/StreamAddress.h"
#include "playback/rules/StreamFailure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace ambrelle {

// Fetches a playlist (ASX, XSPF, PLS or M3U), from the web or a local file, and hands on
// the addresses it names. Playlists are small: a larger body, or one that has
// not arrived whole within the deadline, is given up, as is one behind more
// than MaxRedirects redirects. Servers are believed as
// mpv believes them: by the system's store, or only by the trust's CA file.
class PlaylistFetcher : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxBytes = 256 * 1024;
    // For the whole fetch, however the server paces its bytes.
    static constexpr int TimeoutMs = 10000;
    // Redirects followed; a server that sends more goes round in circles.
    static constexpr int MaxRedirects = 10;

    explicit PlaylistFetcher(NetworkTrust trust, QObject* parent = nullptr);
    ~PlaylistFetcher() override;

    // Replaces any fetch still under way; the answer comes as a signal.
    void fetch(const QString& address, PlaylistFormat format);
    void cancel();

signals:
    void resolved(const QStringList& entries);
    // What was fetched is a stream's own index, for the engine to play.
    void isStream();
    void failed(ambrelle::StreamFailure failure, int httpStatus);

private:
    struct ReplyDeleter {
        void operator()(QNetworkReply* reply) const;
    };

    void fetchFromNetwork(const QString& address);
    void readLocalFile(const QString& address);
    void finishNetworkFetch();
    void finishWith(const QByteArray& content, const QUrl& base, bool fromNetwork);
    void giveUp(StreamFailure failure, int httpStatus = 0);
    // From the handshake's signals: the reply is dropped at once, unread.
    void refuseCertificate();
    // Answers after returning, as a network fetch does.
    void answerLater(std::function<void()> answer);

    NetworkTrust trust_;
    std::optional<QSslConfiguration> tls_;
    QNetworkAccessManager network_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
    QTimer deadline_;
    PlaylistFormat format_ = PlaylistFormat::None;
    // Tells a queued answer of a local file from the one asked for now.
    int generation_ = 0;
};

} // namespace ambrelle
