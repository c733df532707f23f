// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/rules/PlaylistFile.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace ambrelle {

namespace {

// ASX files in the wild are rarely well-formed XML (bare "&" in addresses,
// mixed-case tags), so the references are picked out rather than parsed.
QStringList AsxReferences(const QByteArray& content)
{
    static const QRegularExpression reference(
        QStringLiteral(R"re(<\s*(?:ref|entryref)\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'))re"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList references;
    const QString text = QString::fromUtf8(content);
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString href = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
        href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        references << href.trimmed();
    }
    return references;
}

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

} // namespace

QStringList PlaylistEntries(PlaylistFormat format, const QByteArray& content, const QUrl& base,
                            bool fromNetwork)
{
    const QStringList found = format == PlaylistFormat::Asx    ? AsxReferences(content)
                              : format == PlaylistFormat::Xspf ? XspfLocations(content)
                                                               : QStringList();
    QStringList entries;
    for (const QString& entry : found) {
        if (entry.isEmpty())
            continue;
        const QUrl url(entry);
        const QString address = url.isRelative() && base.isValid()
                                    ? base.resolved(url).toString(QUrl::FullyEncoded)
                                    : CleanAddress(entry);
        const bool allowed = fromNetwork ? IsWebAddress(address) : IsSupportedAddress(address);
        if (allowed)
            entries << address;
    }
    return entries;
}

} // namespace ambrelle
