// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "catalogue/StationFile.h"

#include "desktop/TextEncoding.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace ambrelle {

namespace {

// The open station file's descriptor, closed on every path out.
class OpenedFile
{
public:
    explicit OpenedFile(int descriptor) noexcept : descriptor_(descriptor) {}
    ~OpenedFile()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int descriptor() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

[[noreturn]] void Refuse(const QString& path, const std::string& why)
{
    throw StationFileError(QFile::encodeName(path).toStdString() + ": " + why);
}

[[noreturn]] void RefuseForErrno(const QString& path)
{
    Refuse(path, std::strerror(errno));
}

std::string TooLarge()
{
    return "larger than " + std::to_string(StationFileMaxBytes / (1024 * 1024)) + " MiB";
}

// Reads to the end, never past the bound: a file that is still being written
// may have grown since it was looked at.
QByteArray ReadToTheEnd(const OpenedFile& file, qint64 expectedSize, const QString& path)
{
    // One byte more than expected, so that the read that finds the end needs no
    // larger buffer.
    QByteArray bytes(static_cast<qsizetype>(expectedSize) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > StationFileMaxBytes)
                Refuse(path, TooLarge());
            bytes.resize(static_cast<qsizetype>(
                std::min<qint64>(StationFileMaxBytes + 1, 2 * qint64{bytes.size()})));
        }
        const ssize_t got = ::read(file.descriptor(), bytes.data() + filled,
                                   static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            RefuseForErrno(path);
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace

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
    // Opened without waiting, so that a FIFO with no writer or a device cannot
    // hold the start; then what was opened is looked at, not what the name
    // meant a moment before.
    const OpenedFile file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.descriptor() < 0)
        RefuseForErrno(path);
    struct stat facts {
    };
    if (::fstat(file.descriptor(), &facts) != 0)
        RefuseForErrno(path);
    if (!S_ISREG(facts.st_mode))
        Refuse(path, "not a regular file");
    if (facts.st_size > StationFileMaxBytes)
        Refuse(path, TooLarge());
    return DecodeStationText(ReadToTheEnd(file, facts.st_size, path));
}

} // namespace ambrelle
