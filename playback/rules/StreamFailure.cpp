// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/StreamFailure.h"

#include <QRegularExpression>

#include <algorithm>

namespace ambrelle {

// Gathers what one attempt logs, names the cause of its failure, and tells whether and how soon to
// try again. The evidence stays until reset(), which must come before the next attempt, or an old
// error would be blamed for a new failure. Once the attempt has ended, classify() weighs the
// evidence, and its result is what the text and retry rules take. ReopenSchedule counts attempts
// separately and has its own reset().
void FailureClassifier::noteLog(const QString& text)
{
    static const QRegularExpression httpError(QStringLiteral(R"(HTTP error (\d{3}))"));
    static const QRegularExpression connectError(
        QStringLiteral("Connection refused|Connection timed out|No route to host|"
                       "Network is unreachable|Failed to resolve hostname|"
                       "Name or service not known|Connection to .* failed"),
        QRegularExpression::CaseInsensitiveOption);
    // What ffmpeg's TLS layer logs for a certificate it does not believe, with
    // GnuTLS (Debian's build) and with OpenSSL: one for another host name,
    // expired, not yet valid, from an unknown issuer or signed by itself.
    static const QRegularExpression certificateError(
        QStringLiteral("Peer certificate failed verification|certificate verify failed|"
                       "certificate's owner does not match hostname|"
                       "certificate (has expired|is not yet valid|is not yet activated)|"
                       "unable to get local issuer certificate|self[- ]signed certificate"),
        QRegularExpression::CaseInsensitiveOption);

    // A line counts for one cause at most, and a later HTTP status replaces an earlier one while
    // the flags only add up.
    if (const QRegularExpressionMatch match = httpError.match(text); match.hasMatch())
        httpStatus_ = match.captured(1).toInt();
    else if (connectError.match(text).hasMatch())
        connectFailed_ = true;
    else if (certificateError.match(text).hasMatch())
        certificateRejected_ = true;
    else if (text.contains(QStringLiteral("No such file or directory")))
        fileMissing_ = true;
}

StreamFailure FailureClassifier::classify(EndReason reason, EndError error) const
{
    // From here the first match wins, as several causes may be noted in one attempt. A failed
    // audio output comes first, whatever the network logged.
    if (error == EndError::AudioOutput)
        return StreamFailure::NoAudioDevice;
    if (certificateRejected_)
        return StreamFailure::UntrustedCertificate;
    // These two must be taken out before the test for 400 and above, or a missing stream would
    // count as refused and end a station that was playing.
    if (httpStatus_ == 404 || httpStatus_ == 410 || fileMissing_)
        return StreamFailure::NotFound;
    if (httpStatus_ >= 500)
        return StreamFailure::ServerError;
    // Only 4xx is left here; a lower status, or 0 for none, falls through to the other evidence.
    if (httpStatus_ >= 400)
        return StreamFailure::Refused;
    if (connectFailed_)
        return StreamFailure::CannotConnect;
    // With no network error noted, an attempt that simply finished had nothing to play.
    if (reason == EndReason::Finished || error == EndError::NothingToPlay ||
        error == EndError::UnknownFormat)
        return StreamFailure::NoAudioData;
    return StreamFailure::CannotPlay;
}

QString FailureText(StreamFailure failure, int httpStatus)
{
    // Status 404 gives "Not found (404)"; 0 means none is known and adds nothing. Only the texts
    // for a server's answer carry it.
    const QString status = httpStatus ? QStringLiteral(" (%1)").arg(httpStatus) : QString();
    switch (failure) {
    case StreamFailure::None:
        return {};
    case StreamFailure::UnsupportedAddress:
        return QStringLiteral("Unsupported address");
    case StreamFailure::CannotConnect:
        return QStringLiteral("Cannot connect");
    case StreamFailure::NotFound:
        return QStringLiteral("Not found") + status;
    case StreamFailure::Refused:
        return QStringLiteral("Refused by the server") + status;
    case StreamFailure::ServerError:
        return QStringLiteral("Server error") + status;
    case StreamFailure::NoAudioDevice:
        return QStringLiteral("No audio device");
    case StreamFailure::NoAudioData:
        return QStringLiteral("No audio data");
    case StreamFailure::EmptyPlaylist:
        return QStringLiteral("No playable entry in the playlist");
    case StreamFailure::CannotPlay:
        return QStringLiteral("Cannot play this address");
    case StreamFailure::UntrustedCertificate:
        return QStringLiteral("Untrusted certificate");
    case StreamFailure::TimedOut:
        return QStringLiteral("The server took too long to answer");
    case StreamFailure::EngineFailed:
        return QStringLiteral("Player error");
    case StreamFailure::EngineUnavailable:
        return QStringLiteral("Playback unavailable");
    }
    return {};
}

// A failure not listed here counts as one that may pass, so a new enumerator is retried until it
// is added.
bool IsDefinite(StreamFailure failure) noexcept
{
    switch (failure) {
    case StreamFailure::UnsupportedAddress:
    case StreamFailure::NotFound:
    case StreamFailure::Refused:
    case StreamFailure::NoAudioDevice:
    case StreamFailure::UntrustedCertificate:
    case StreamFailure::EngineFailed:
    case StreamFailure::EngineUnavailable:
        return true;
    default:
        return false;
    }
}

// Only NotFound needs an exception: a 503 is classified as ServerError, which is not definite
// anyway.
bool EndsPlayedStation(StreamFailure failure) noexcept
{
    return IsDefinite(failure) && failure != StreamFailure::NotFound;
}

std::chrono::milliseconds ReopenSchedule::next(std::chrono::milliseconds tryingFor) noexcept
{
    // The cap keeps the shift within an int however long the retries go on; with the default first
    // wait the product stays at 65,536 seconds or less.
    const int doublings = std::min(attempts_, 16);
    ++attempts_;
    // With the default pace the waits are 1, 2, 3 and again 3 seconds, until tryingFor reaches 120
    // seconds and the limit rises to 15.
    const std::chrono::milliseconds most =
        tryingFor < pace_.freshFor ? pace_.mostWhileFresh : pace_.mostAfter;
    return std::min(pace_.first * (1 << doublings), most);
}

} // namespace ambrelle
