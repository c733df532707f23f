// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/StreamText.h"

#include "desktop/PlainText.h"
#include "desktop/TextEncoding.h"

#include <QRegularExpression>

namespace ambrelle {

namespace {

// Picks a station's name and current title out of its metadata and makes each one plain line. Keys
// are compared without regard to case, which the map's own lookup cannot do; of two that differ
// only in case, the first in map order wins. A missing key gives an empty text, which lets the
// title fall back from ICY to the other tags. Character references are resolved before the
// cleaning, so that it also covers the characters they stand for.
QString Value(const QVariantMap& metadata, const QString& key)
{
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

// Icecast passes titles to ICY listeners in Latin-1 and writes every other
// character as an XML character reference ("&#8212;").
QString ResolveCharacterReferences(const QString& text)
{
    // The digit limits keep both conversions from overflowing; values beyond Unicode's range are
    // sorted out below.
    static const QRegularExpression reference(
        QStringLiteral("&#(?:([0-9]{1,7})|[xX]([0-9a-fA-F]{1,6}));"));
    QString resolved;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool decimal = !match.captured(1).isEmpty();
        const uint code =
            decimal ? match.captured(1).toUInt() : match.captured(2).toUInt(nullptr, 16);
        resolved += QStringView(text).mid(last, match.capturedStart() - last);
        // Zero, surrogates and values above 0x10FFFF are no valid characters, so "&#xD800;" stays
        // as written.
        if (code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(code))
            resolved += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        else
            resolved += match.captured();
        // Resolved text is not scanned again: "&#38;#8212;" becomes "&#8212;" and no dash.
        last = match.capturedEnd();
    }
    resolved += QStringView(text).mid(last);
    return resolved;
}

} // namespace

QString DecodeMetadataText(const char* bytes)
{
    // The view ends at the first zero byte, so the bytes must be zero-terminated.
    return DecodeUtf8OrWindows1252(QByteArrayView(bytes));
}

QString PlainStreamText(const QString& text)
{
    return PlainLine(text).trimmed();
}

QString StationNameFrom(const QVariantMap& metadata)
{
    return PlainStreamText(Value(metadata, QStringLiteral("icy-name")));
}

QString NowPlayingFrom(const QVariantMap& metadata)
{
    const QString icyTitle =
        PlainStreamText(ResolveCharacterReferences(Value(metadata, QStringLiteral("icy-title"))));
    if (!icyTitle.isEmpty())
        return icyTitle;
    const QString title = PlainStreamText(Value(metadata, QStringLiteral("title")));
    const QString artist = PlainStreamText(Value(metadata, QStringLiteral("artist")));
    // The dash joins two texts only; one alone is shown without it.
    if (title.isEmpty() || artist.isEmpty())
        return title.isEmpty() ? artist : title;
    return artist + QStringLiteral(" – ") + title;
}

} // namespace ambrelle
