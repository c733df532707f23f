// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>

namespace ambrelle {

// stations.ini is one text: records joined by RecordSeparator, fields joined by
// FieldSeparator. There is no quoting, and white space belongs to its field.
inline constexpr QStringView RecordSeparator = u"$*^*$";
inline constexpr QStringView FieldSeparator = u"'#^#'";

inline constexpr QStringView StationFileName = u"stations.ini";

class StationFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Splits on every exact match, scanning from the left; every piece is kept, empty
// ones too, except that an empty text has no pieces at all. The visitor sees each
// piece in order, so a large file need not be held twice as a list of records.
template <typename Visitor>
void ForEachPiece(QStringView text, QStringView separator, Visitor&& visit)
{
    if (text.isEmpty())
        return;
    qsizetype start = 0;
    for (qsizetype match = text.indexOf(separator); match >= 0;
         match = text.indexOf(separator, start)) {
        visit(text.mid(start, match - start));
        start = match + separator.size();
    }
    visit(text.mid(start));
}

QStringList SplitOn(QStringView text, QStringView separator);

// The station list beside the program, never looked up in the working directory.
QString StationFilePath(const QString& programFolder);

// The largest station file read. A 200 MB list of 2.6 million stations loads in
// a few seconds and takes about 1.2 GB; a bound not far above it keeps a file
// that is wrong, or a link to one, from taking all the memory there is.
inline constexpr qint64 StationFileMaxBytes = 256LL * 1024 * 1024;

// Reads the whole file in one read. A file that is valid UTF-8 is read as UTF-8;
// any other is read as Windows-1252, the code page such lists were written in,
// where every byte is a character. A byte-order mark is kept as the first
// character. The file is closed on every path. Throws StationFileError when the
// file cannot be opened or read, or is not a regular file of at most
// StationFileMaxBytes: a device, a FIFO, a socket or a folder is never read,
// and opening one never waits.
QString ReadStationFile(const QString& path);

// The whole text in one encoding, as ReadStationFile chooses it.
QString DecodeStationText(QByteArrayView bytes);

} // namespace ambrelle
