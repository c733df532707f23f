#pragma once

#include "playback/StreamAddress.h"
#include "playback/StreamFailure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>

#include <memory>

namespace ambrelle {

// Fetches an ASX or XSPF playlist, from the web or a local file, and hands on
// the addresses it names. Playlists are small: a larger body, or one that is
// slow to arrive, is given up.
class PlaylistFetcher : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxBytes = 256 * 1024;
    static constexpr int TimeoutMs = 10000;

    explicit PlaylistFetcher(QObject* parent = nullptr);
    ~PlaylistFetcher() override;

    // Replaces any fetch still under way; the answer comes as a signal.
    void fetch(const QString& address, PlaylistFormat format);
    void cancel();

signals:
    void resolved(const QStringList& entries);
    void failed(ambrelle::StreamFailure failure, int httpStatus);

private:
    struct ReplyDeleter {
        void operator()(QNetworkReply* reply) const;
    };

    void finishNetworkFetch();
    void finishWith(const QByteArray& content, const QUrl& base, bool fromNetwork);

    QNetworkAccessManager network_;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
    PlaylistFormat format_ = PlaylistFormat::None;
    // Tells a queued answer of a local file from the one asked for now.
    int generation_ = 0;
};

} // namespace ambrelle
