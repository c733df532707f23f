// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/StationFile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ambrelle::testing {

// What may stand where the station file is looked for and is no file to read:
// each must get the loader's message at once, and take no memory.
enum class NoStationFile {
    ZeroDevice,   // a link to /dev/zero, which never ends
    Fifo,         // with no writer, an ordinary open waits for ever
    Socket,       // a listening Unix socket's name
    Folder,       // a directory by that name
    OverTheBound, // a sparse file one byte over the largest one read
};

// Makes it at path; the error, or an empty text when it was made.
inline QString MakeNoStationFile(NoStationFile kind, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [&](const char* what) {
        return QStringLiteral("%1 %2: %3")
            .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
    };
    switch (kind) {
    case NoStationFile::ZeroDevice:
        return QFile::link(QStringLiteral("/dev/zero"), path)
                   ? QString()
                   : QStringLiteral("cannot link %1").arg(path);
    case NoStationFile::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0 ? QString() : failed("mkfifo");
    case NoStationFile::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return QStringLiteral("socket path too long: %1").arg(path);
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening < 0)
            return failed("socket");
        const bool bound =
            ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listening, 1) == 0;
        const QString error = bound ? QString() : failed("bind");
        // The name stays in the folder when the socket is closed.
        ::close(listening);
        return error;
    }
    case NoStationFile::Folder:
        return QDir().mkdir(path) ? QString() : QStringLiteral("cannot make folder %1").arg(path);
    case NoStationFile::OverTheBound: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(StationFileMaxBytes + 1))
            return QStringLiteral("cannot make %1: %2").arg(path, file.errorString());
        return QString();
    }
    }
    return QStringLiteral("unknown kind");
}

} // namespace ambrelle::testing
