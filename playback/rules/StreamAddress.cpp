// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/StreamAddress.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace ambrelle {

namespace {

// Sorts addresses by the text before "://" alone, without checking that the rest is a valid URL.
// SchemeOf lower-cases that text, so the names here must be lower case to match. An address
// without a scheme is supported as a file path but is neither a network nor a web address.
const QStringList NetworkSchemes{QStringLiteral("http"), QStringLiteral("https"),
                                 QStringLiteral("mms"),  QStringLiteral("mmsh"),
                                 QStringLiteral("rtsp"), QStringLiteral("rtmp")};

// mpv takes "name://" as a protocol and anything else as a file path.
QString SchemeOf(const QString& address)
{
    const qsizetype end = address.indexOf(QStringLiteral("://"));
    return end <= 0 ? QString() : address.left(end).toLower();
}

} // namespace

// A scheme is the same in any case (RFC 3986), but ffmpeg knows its protocols
// by their lower-case names only.
QString CleanAddress(const QString& address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*(?=://)"));
    QString clean = address.trimmed();
    if (const QRegularExpressionMatch match = scheme.match(clean); match.hasMatch())
        clean.replace(0, match.capturedLength(), match.captured().toLower());
    return clean;
}

bool IsSupportedAddress(const QString& address)
{
    // Without this test "-" would pass as a file path, having no scheme.
    if (address.isEmpty() || address == QStringLiteral("-"))
        return false;
    const QString scheme = SchemeOf(address);
    return scheme.isEmpty() || SupportedSchemes().contains(scheme);
}

QStringList SupportedSchemes()
{
    return NetworkSchemes + QStringList{QStringLiteral("file")};
}

bool IsWebAddress(const QString& address)
{
    const QString scheme = SchemeOf(address);
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

PlaylistFormat OwnPlaylistFormat(const QString& address)
{
    const QString path = SchemeOf(address).isEmpty() ? address : QUrl(address).path();
    if (path.endsWith(QStringLiteral(".asx"), Qt::CaseInsensitive))
        return PlaylistFormat::Asx;
    if (path.endsWith(QStringLiteral(".xspf"), Qt::CaseInsensitive))
        return PlaylistFormat::Xspf;
    if (path.endsWith(QStringLiteral(".pls"), Qt::CaseInsensitive))
        return PlaylistFormat::Pls;
    // Not ".m3u8": that is a stream's own index (HLS), which the engine plays.
    if (path.endsWith(QStringLiteral(".m3u"), Qt::CaseInsensitive))
        return PlaylistFormat::M3u;
    return PlaylistFormat::None;
}

} // namespace ambrelle
