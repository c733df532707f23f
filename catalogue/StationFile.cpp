#include "catalogue/StationFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace ambrelle {

QStringList SplitOn(QStringView text, QStringView separator)
{
    QStringList pieces;
    ForEachPiece(text, separator, [&pieces](QStringView piece) { pieces.append(piece.toString()); });
    return pieces;
}

QString StationFilePath(const QString& programFolder)
{
    return QDir(programFolder).filePath(StationFileName.toString());
}

QString ReadStationFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StationFileError(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StationFileError(file.errorString().toStdString());
    // The system's 8-bit encoding is UTF-8 wherever Qt runs on Linux. A byte-order
    // mark is no signature here, just the first character. Stateless, so that a
    // sequence cut off at the end of the file becomes a replacement character
    // instead of waiting for bytes that never come.
    QStringDecoder decode(QStringDecoder::System,
                          QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decode(bytes);
}

} // namespace ambrelle
