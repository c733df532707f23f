/*
 * Turns the metadata of a stream into text for display: decodes raw bytes, and picks the station
 * name and the current title from the map.
 */
#include "playback/StreamText.h"

#include <QStringDecoder>

namespace ambrelle {

namespace {

// Compares every key without regard to case, so "ICY-Name" is found as "icy-name"; a missing key
// gives an empty string.
QString Value(const QVariantMap& metadata, const QString& key)
{
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString().trimmed();
    }
    return {};
}

} // namespace

QString DecodeMetadataText(const char* bytes)
{
    const QByteArrayView raw(bytes);
    // Stateless makes a sequence cut off at the end an error too. A lone byte 0xE9 is no valid
    // UTF-8, so the text is read as Latin-1 and gives "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    if (utf8.hasError())
        return QString::fromLatin1(raw);
    return text;
}

QString StationNameFrom(const QVariantMap& metadata)
{
    return Value(metadata, QStringLiteral("icy-name"));
}

QString NowPlayingFrom(const QVariantMap& metadata)
{
    const QString icyTitle = Value(metadata, QStringLiteral("icy-title"));
    if (!icyTitle.isEmpty())
        return icyTitle;
    const QString title = Value(metadata, QStringLiteral("title"));
    const QString artist = Value(metadata, QStringLiteral("artist"));
    if (title.isEmpty() || artist.isEmpty())
        return title.isEmpty() ? artist : title;
    return artist + QStringLiteral(" – ") + title;
}

} // namespace ambrelle
