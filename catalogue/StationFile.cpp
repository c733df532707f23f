// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/StationFile.h"

#include "desktop/TextEncoding.h"

#include <QDir>
#include <QFile>

namespace ambrelle {

// Locates the station list in the program's folder, reads it whole and decodes it as one text;
// SplitOn is the list form of ForEachPiece, copying each piece into a string of its own.
QStringList SplitOn(QStringView text, QStringView separator)
{
    QStringList pieces;
    ForEachPiece(text, separator,
                 [&pieces](QStringView piece) { pieces.append(piece.toString()); });
    return pieces;
}

QString StationFilePath(const QString& programFolder)
{
    return QDir(programFolder).filePath(StationFileName.toString());
}

QString DecodeStationText(QByteArrayView bytes)
{
    return DecodeUtf8OrWindows1252(bytes);
}

QString ReadStationFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StationFileError(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // An empty result from readAll() may be an empty file or a failed read; only error() tells
    // them apart.
    if (file.error() != QFileDevice::NoError)
        throw StationFileError(file.errorString().toStdString());
    return DecodeStationText(bytes);
}

} // namespace ambrelle
