// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/PlaylistFile.h"

#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace ambrelle {

namespace {

// ASX files in the wild are rarely well-formed XML (bare "&" in addresses,
// mixed-case tags), so the references are picked out rather than parsed.
QStringList AsxReferences(const QByteArray& content)
{
    // Matches either quote style but not an unquoted href. Other attributes may come before href,
    // yet [^>] keeps the search inside the same tag.
    static const QRegularExpression reference(
        QStringLiteral(R"re(<\s*(?:ref|entryref)\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList references;
    const QString text = QString::fromUtf8(content);
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Only one of the two groups takes part in a match: group 1 is null when the address stood
        // in single quotes.
        QString href = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
        // No XML parser has undone the escapes here, so "a=1&amp;b=2" must become "a=1&b=2" by
        // hand.
        href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        references << href.trimmed();
    }
    return references;
}

// Only a location inside a track counts; one that belongs to the playlist itself is passed over.
// Malformed XML puts the reader at its end, so the loop stops and the locations read before the
// error are kept.
QStringList XspfLocations(const QByteArray& content)
{
    QStringList locations;
    QXmlStreamReader xml(content);
    bool inTrack = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == QLatin1String("track"))
                inTrack = true;
            else if (inTrack && xml.name() == QLatin1String("location"))
                locations << xml.readElementText().trimmed();
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == QLatin1String("track"))
                inTrack = false;
            break;
        default:
            break;
        }
    }
    return locations;
}

// "FileN=address", in the order of N; the other keys name and time them.
QStringList PlsFiles(const QByteArray& content)
{
    static const QRegularExpression file(QStringLiteral(R"(^\s*file(\d+)\s*=(.*)$)"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::MultilineOption);
    // The map sorts by number, so File10 comes after File2, wherever they stand in the text. When
    // a number is repeated, the later line wins.
    QMap<int, QString> files;
    for (auto it = file.globalMatch(QString::fromUtf8(content)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        files.insert(match.captured(1).toInt(), match.captured(2).trimmed());
    }
    return files.values();
}

// Every line that is not a comment or a tag.
QStringList M3uLines(const QByteArray& content)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        // Trimming also takes off the carriage return that a CRLF file leaves after the split.
        const QString entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            lines << entry;
    }
    return lines;
}

QStringList References(PlaylistFormat format, const QByteArray& content)
{
    switch (format) {
    case PlaylistFormat::Asx:
        return AsxReferences(content);
    case PlaylistFormat::Xspf:
        return XspfLocations(content);
    case PlaylistFormat::Pls:
        return PlsFiles(content);
    case PlaylistFormat::M3u:
        return M3uLines(content);
    case PlaylistFormat::None:
        break;
    }
    return {};
}

} // namespace

bool IsStreamIndex(PlaylistFormat format, const QByteArray& content)
{
    // Plain lists may carry #EXTM3U and #EXTINF, so only the "#EXT-X-" prefix tells an index.
    // PlaylistEntries does not ask this: it would return the segments as entries.
    return format == PlaylistFormat::M3u && content.contains("#EXT-X-");
}

// Order and duplicates are kept, and MaxPlaylistEntries is not applied here. The result is empty
// when nothing usable is named.
QStringList PlaylistEntries(PlaylistFormat format, const QByteArray& content, const QUrl& base,
                            bool fromNetwork)
{
    const QStringList found = References(format, content);
    QStringList entries;
    for (const QString& entry : found) {
        if (entry.isEmpty())
            continue;
        const QUrl url(entry);
        // In a list at /radio/list.m3u, "live.mp3" becomes /radio/live.mp3 on the same host.
        // Without a valid base, a relative entry stays a plain path.
        const QString address = url.isRelative() && base.isValid()
                                    ? base.resolved(url).toString(QUrl::FullyEncoded)
                                    : CleanAddress(entry);
        // The resolved address is tested, not the raw entry: a relative entry has no scheme until
        // the base lends it one, and IsWebAddress would refuse it.
        const bool allowed = fromNetwork ? IsWebAddress(address) : IsSupportedAddress(address);
        if (allowed)
            entries << address;
    }
    return entries;
}

} // namespace ambrelle
