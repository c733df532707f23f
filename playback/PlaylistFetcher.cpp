/*
 * Turns a playlist address into the list of addresses it names, from the web or from a local file.
 * fetch() first cancels what is under way; web replies come back through finishNetworkFetch(),
 * local content through a queued call, and both end in finishWith(), which parses them. The answer
 * is one signal, resolved() or failed(), sent after fetch() has returned. A cancelled fetch sends
 * neither.
 */
#include "playback/PlaylistFetcher.h"

#include "playback/PlaylistFile.h"

#include <QFile>
#include <QMetaObject>
#include <QNetworkRequest>

namespace ambrelle {

void PlaylistFetcher::ReplyDeleter::operator()(QNetworkReply* reply) const
{
    // Disconnected first, because abort() emits finished, which would call finishNetworkFetch()
    // with reply_ already empty. deleteLater() is needed since this can run inside one of the
    // reply's own signals.
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

PlaylistFetcher::PlaylistFetcher(QObject* parent) : QObject(parent) {}

PlaylistFetcher::~PlaylistFetcher() = default;

void PlaylistFetcher::cancel()
{
    reply_.reset();
    // A queued local answer cannot be withdrawn, so it is made out of date instead.
    ++generation_;
}

void PlaylistFetcher::fetch(const QString& address, PlaylistFormat format)
{
    cancel();
    format_ = format;

    if (IsWebAddress(address)) {
        QNetworkRequest request{QUrl(address)};
        request.setTransferTimeout(TimeoutMs);
        reply_.reset(network_.get(request));
        QNetworkReply* reply = reply_.get();
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64) {
                    if (received > MaxBytes && reply_.get() == reply) {
                        // Dropped before the signal, so that a receiver may call fetch() again at
                        // once.
                        reply_.reset();
                        emit failed(StreamFailure::CannotPlay, 0);
                    }
                });
        connect(reply, &QNetworkReply::finished, this, &PlaylistFetcher::finishNetworkFetch);
        return;
    }

    const QUrl url = address.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive)
                         ? QUrl(address)
                         : QUrl::fromLocalFile(address);
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        // Answer after returning, as a network fetch does.
        QMetaObject::invokeMethod(
            this,
            [this, generation = generation_] {
                if (generation == generation_)
                    emit failed(StreamFailure::NotFound, 0);
            },
            Qt::QueuedConnection);
        return;
    }
    const QByteArray content = file.read(MaxBytes);
    QMetaObject::invokeMethod(
        this,
        [this, content, url, generation = generation_] {
            if (generation == generation_)
                finishWith(content, url, false);
        },
        Qt::QueuedConnection);
}

void PlaylistFetcher::finishNetworkFetch()
{
    // Taken out of reply_, so that a fetch() started by a receiver of the signals below cannot
    // abort the reply still being read here.
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply = std::move(reply_);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        // After a redirect url() is the final address, the right base for relative entries.
        finishWith(reply->read(MaxBytes), reply->url(), true);
        return;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    // A transfer timeout ends the reply with this error; our own cancel() never gets here, as the
    // deleter disconnects first.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::RemoteHostClosedError:
        emit failed(StreamFailure::CannotConnect, 0);
        return;
    default:
        break;
    }
    // The status is 0 when no HTTP answer came. The order matters: 404 gives NotFound, 503
    // ServerError, and 403 falls through to Refused.
    if (status == 404 || status == 410)
        emit failed(StreamFailure::NotFound, status);
    else if (status >= 500)
        emit failed(StreamFailure::ServerError, status);
    else if (status >= 400)
        emit failed(StreamFailure::Refused, status);
    else
        emit failed(StreamFailure::CannotPlay, status);
}

void PlaylistFetcher::finishWith(const QByteArray& content, const QUrl& base, bool fromNetwork)
{
    const QStringList entries = PlaylistEntries(format_, content, base, fromNetwork);
    if (entries.isEmpty())
        emit failed(StreamFailure::EmptyPlaylist, 0);
    else
        emit resolved(entries);
}

} // namespace ambrelle
