// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/PlaylistFetcher.h"

#include "playback/rules/PlaylistFile.h"

#include <QFile>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QSslCertificate>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace ambrelle {

namespace {

QSslConfiguration TlsFor(const NetworkTrust& trust)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Only the file's authorities, as mpv's tls-ca-file: the system's are not added.
    if (!trust.caFile.isEmpty())
        tls.setCaCertificates(QSslCertificate::fromPath(trust.caFile, QSsl::Pem));
    return tls;
}

// A descriptor of the file only if it is a regular one: a named pipe would block
// the first read, a device may never end, and a directory holds no playlist.
// O_NONBLOCK keeps the open itself from waiting for a pipe's writer.
int OpenRegularFile(const QString& path, bool* missing)
{
    *missing = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {
    };
    if (::stat(name.constData(), &status) != 0) {
        *missing = true;
        return -1;
    }
    if (!S_ISREG(status.st_mode))
        return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *missing = true;
        return -1;
    }
    // What was opened may not be what was looked at a moment before.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void PlaylistFetcher::ReplyDeleter::operator()(QNetworkReply* reply) const
{
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

PlaylistFetcher::PlaylistFetcher(NetworkTrust trust, QObject* parent)
    : QObject(parent), trust_(std::move(trust))
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    deadline_.setInterval(TimeoutMs);
    connect(&deadline_, &QTimer::timeout, this, [this] { giveUp(StreamFailure::TimedOut); });
}

PlaylistFetcher::~PlaylistFetcher() = default;

void PlaylistFetcher::cancel()
{
    deadline_.stop();
    if (reply_) {
        reply_.reset();
        // An aborted reply leaves its connection open to the server, who may go
        // on sending; nothing else is fetched on it.
        network_.clearConnectionCache();
    }
    ++generation_;
}

void PlaylistFetcher::giveUp(StreamFailure failure, int httpStatus)
{
    cancel();
    emit failed(failure, httpStatus);
}

void PlaylistFetcher::refuseCertificate()
{
    deadline_.stop();
    reply_.reset();
    // Qt's network thread waits for the slot that calls this, and clearing the
    // connections waits for that thread: done at once, it would stall the GUI
    // thread for Qt's 5 s limit.
    answerLater([this] {
        network_.clearConnectionCache();
        emit failed(StreamFailure::UntrustedCertificate, 0);
    });
}

void PlaylistFetcher::answerLater(std::function<void()> answer)
{
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::move(answer), generation = generation_] {
            if (generation == generation_)
                answer();
        },
        Qt::QueuedConnection);
}

void PlaylistFetcher::fetch(const QString& address, PlaylistFormat format)
{
    cancel();
    format_ = format;
    if (IsWebAddress(address))
        fetchFromNetwork(address);
    else
        readLocalFile(address);
}

void PlaylistFetcher::fetchFromNetwork(const QString& address)
{
    // Made at the first fetch: it loads the TLS library and reads the system's
    // store, some 3 MiB that a listener of plain stream addresses never needs.
    if (!tls_)
        tls_ = TlsFor(trust_);
    QNetworkRequest request{QUrl(address)};
    request.setSslConfiguration(*tls_);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    reply_.reset(network_.get(request));
    QNetworkReply* reply = reply_.get();
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > MaxBytes && reply_.get() == reply)
            giveUp(StreamFailure::CannotPlay);
    });
    // Nothing of a server that nothing vouches for is read.
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply] {
        if (reply_.get() == reply)
            refuseCertificate();
    });
    // Qt has checked the chain and a name, which may be the common name alone;
    // the alternative names must allow the host too, or nothing is read. Qt's
    // network thread may have sent the request by the time the abort reaches it.
    connect(reply, &QNetworkReply::encrypted, this, [this, reply] {
        if (reply_.get() != reply)
            return;
        const auto names = reply->sslConfiguration().peerCertificate().subjectAlternativeNames();
        if (!AlternativeNamesAllow(names.values(QSsl::AlternativeNameEntryType::DnsEntry),
                                   names.values(QSsl::AlternativeNameEntryType::IpAddressEntry),
                                   reply->url().host(QUrl::FullyEncoded)))
            refuseCertificate();
    });
    connect(reply, &QNetworkReply::finished, this, &PlaylistFetcher::finishNetworkFetch);
    deadline_.start();
}

void PlaylistFetcher::readLocalFile(const QString& address)
{
    const QUrl url = address.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive)
                         ? QUrl(address)
                         : QUrl::fromLocalFile(address);
    bool missing = false;
    const int fd = OpenRegularFile(url.toLocalFile(), &missing);
    if (fd < 0) {
        const StreamFailure failure = missing ? StreamFailure::NotFound : StreamFailure::CannotPlay;
        answerLater([this, failure] { emit failed(failure, 0); });
        return;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        answerLater([this] { emit failed(StreamFailure::NotFound, 0); });
        return;
    }
    const QByteArray content = file.read(MaxBytes + 1);
    if (content.size() > MaxBytes) {
        answerLater([this] { emit failed(StreamFailure::CannotPlay, 0); });
        return;
    }
    answerLater([this, content, url] { finishWith(content, url, false); });
}

void PlaylistFetcher::finishNetworkFetch()
{
    deadline_.stop();
    const std::unique_ptr<QNetworkReply, ReplyDeleter> reply = std::move(reply_);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        finishWith(reply->read(MaxBytes), reply->url(), true);
        return;
    case QNetworkReply::SslHandshakeFailedError:
        emit failed(StreamFailure::UntrustedCertificate, 0);
        return;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::RemoteHostClosedError:
        emit failed(StreamFailure::CannotConnect, 0);
        return;
    default:
        break;
    }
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
    if (IsStreamIndex(format_, content)) {
        emit isStream();
        return;
    }
    const QStringList entries = PlaylistEntries(format_, content, base, fromNetwork);
    if (entries.isEmpty())
        emit failed(StreamFailure::EmptyPlaylist, 0);
    else
        emit resolved(entries);
}

} // namespace ambrelle
