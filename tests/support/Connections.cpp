// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <sys/syscall.h>
#include <unistd.h>

namespace ambrelle::testing {

namespace {

// Socket inodes, each with the descriptor that holds it.
QHash<QByteArray, int> SocketInodes(pid_t process)
{
    QHash<QByteArray, int> inodes;
    // If the process has ended or its descriptors may not be read, the list is empty and the count
    // comes out as 0.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(process));
    // QDir::System is needed because a socket's link points to no real file, and Qt lists such
    // broken links only with it.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        // Qt makes the link's target an absolute path, so only its last part is the kernel's
        // "socket:[4567]".
        const QString name = QFileInfo(QFile::symLinkTarget(fd.filePath())).fileName();
        // The prefix is 8 characters and the closing bracket 1: "socket:[4567]" has 13, so mid(8,
        // 4) gives "4567". Descriptors that share a socket share one entry.
        if (name.startsWith(QStringLiteral("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9).toLatin1(), fd.fileName().toInt());
    }
    return inodes;
}

struct Connection {
    int descriptor;
    int localPort;
};

// Distinct by inode: the kernel's table is read in pieces, and a line may come twice.
QHash<QByteArray, Connection> EstablishedTo(int port, pid_t process)
{
    // Sockets still connecting, or already closing, have another state and are not counted.
    constexpr char Established[] = "01";
    // Taken before the tables are read: a socket opened in between is in a table but not here, and
    // is left out until the next call.
    const QHash<QByteArray, int> inodes = SocketInodes(process);
    QHash<QByteArray, Connection> found;
    // IPv6 sockets are listed apart, also those that carry IPv4 traffic. A table that cannot be
    // opened is passed over.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column titles.
        file.readLine();
        while (!file.atEnd()) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10 || fields[3] != Established)
                continue;
            // The port is the hexadecimal part after the colon: "0100007F:1F90" gives 8080.
            const auto portOf = [](const QByteArray& address) {
                return address.mid(address.indexOf(':') + 1).toInt(nullptr, 16);
            };
            const auto held = inodes.constFind(fields[9]);
            // Only the remote port is compared. When a test's server runs in the same process, its
            // end of the connection has the port as the local one and so is not counted.
            if (portOf(fields[2]) == port && held != inodes.cend())
                found.insert(fields[9], {*held, portOf(fields[1])});
        }
    }
    return found;
}

// What a thread is doing, from /proc/self/task/TID/syscall: the call and, for
// the calls that name a descriptor first, which one. Threads that wait on a
// lock or a condition are left out.
QString ThreadActivity(const QString& task)
{
    struct Call {
        long number;
        const char* name;
        bool namesDescriptor;
    };
    static constexpr Call Calls[] = {
        {SYS_connect, "connect", true},   {SYS_close, "close", true},
        {SYS_recvfrom, "recvfrom", true}, {SYS_read, "read", true},
        {SYS_socket, "socket", false},    {SYS_poll, "poll", false},
    };
    // A thread may end between the listing and this read; it then gives an empty text, which
    // look() drops.
    QFile comm(task + QStringLiteral("/comm"));
    QFile syscall(task + QStringLiteral("/syscall"));
    if (!comm.open(QIODevice::ReadOnly) || !syscall.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = syscall.readAll().simplified().split(' ');
    bool numbered = false;
    // The file starts with the call's number in decimal, or with the word "running" for a thread
    // that is not blocked, which fails the conversion.
    const long number = fields.value(0).toLong(&numbered);
    if (!numbered || number == SYS_futex)
        return {};
    // A call missing from the table above is still reported, by its bare number.
    QString call = QString::number(number);
    for (const Call& known : Calls) {
        if (known.number != number)
            continue;
        call = QString::fromLatin1(known.name);
        // The arguments are in hexadecimal: a first argument of 0x1b under connect becomes
        // "connect(27)".
        if (known.namesDescriptor)
            call += QStringLiteral("(%1)").arg(fields.value(1).toLongLong(nullptr, 16));
    }
    return QString::fromUtf8(comm.readAll().trimmed()) + QLatin1Char(' ') + call;
}

} // namespace

int ConnectionsTo(int port, pid_t process)
{
    return int(EstablishedTo(port, process).size());
}

int OwnConnectionsTo(int port)
{
    return ConnectionsTo(port, getpid());
}

// Takes one sample, so it has to be called again and again; a connection that opens and closes
// between two calls is missed. The maximum only grows, and seen_ describes the moment it was last
// raised.
void MostOwnConnections::look()
{
    const QHash<QByteArray, Connection> held = EstablishedTo(port_, getpid());
    if (held.size() <= most_)
        return;
    most_ = int(held.size());
    // A single connection needs no explaining, so the details are gathered from two on.
    if (most_ == 1)
        return;
    QStringList connections;
    // The descriptor given here can be matched with the one in a thread's call, such as
    // "close(27)", to tell which thread is busy with which connection.
    for (const Connection& connection : held)
        connections << QStringLiteral("fd %1 from port %2")
                           .arg(connection.descriptor)
                           .arg(connection.localPort);
    QStringList threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Read after the connections were counted, so a thread may have moved on to another call
        // by now.
        const QString activity = ThreadActivity(tasks.filePath(task));
        if (!activity.isEmpty())
            threads << activity;
    }
    seen_ = connections.join(QStringLiteral(", ")) + QStringLiteral("; threads: ") +
            threads.join(QStringLiteral(", "));
}

} // namespace ambrelle::testing
