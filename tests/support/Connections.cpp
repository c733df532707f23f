// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

namespace ambrelle::testing {

namespace {

// Counts a process's established TCP connections to a port by joining two views of /proc.
// SocketInodes() gathers the inode numbers of the sockets among the process's descriptors, and
// ConnectionsTo() counts the rows of the kernel's TCP tables with that remote port and one of
// those inodes. The tables also list other processes' connections, so the inode is what ties a row
// to this one.
QSet<QByteArray> SocketInodes(pid_t process)
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(process));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target =
            fd.symLinkTarget().isEmpty() ? QFile::symLinkTarget(fd.filePath()) : fd.symLinkTarget();
        const QString name = QFileInfo(target).fileName();
        // "socket:[12345]" has 14 characters: mid(8, 5) leaves 12345.
        if (name.startsWith(QStringLiteral("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9).toLatin1());
    }
    return inodes;
}

} // namespace

int ConnectionsTo(int port, pid_t process)
{
    constexpr char Established[] = "01";
    const QSet<QByteArray> inodes = SocketInodes(process);
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column headings.
        file.readLine();
        while (!file.atEnd()) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10 || fields[3] != Established)
                continue;
            const QByteArray remote = fields[2];
            // Ports are in hexadecimal: "0100007F:1F90" gives 8080.
            const int remotePort = remote.mid(remote.indexOf(':') + 1).toInt(nullptr, 16);
            if (remotePort == port && inodes.contains(fields[9]))
                ++count;
        }
    }
    return count;
}

int OwnConnectionsTo(int port)
{
    return ConnectionsTo(port, getpid());
}

} // namespace ambrelle::testing
