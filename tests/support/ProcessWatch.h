// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

namespace ambrelle::testing {

// Walks /proc as often as it can for processes descended from this one, and
// keeps the command line of each it meets: a program started and gone between
// two walks is caught by the stand-ins placed ahead of it on PATH instead.
class ProcessWatch
{
public:
    ProcessWatch()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { walk(); });
        timer_.start();
    }

    void walk()
    {
        QHash<qint64, qint64> parents;
        const QStringList entries =
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (comm) state ppid …", where comm may itself hold spaces and parentheses.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1)
                parents.insert(pid, rest[1].toLongLong());
        }
        QSet<qint64> ours{static_cast<qint64>(getpid())};
        for (bool grew = true; grew;) {
            grew = false;
            for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
                if (!ours.contains(it.key()) && ours.contains(it.value())) {
                    ours.insert(it.key());
                    grew = true;
                }
            }
        }
        ours.remove(getpid());
        for (qint64 pid : ours) {
            if (seen_.contains(pid))
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QByteArray command =
                cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
            seen_.insert(pid);
            started << QStringLiteral("%1: %2").arg(pid).arg(
                QString::fromLocal8Bit(command).replace(QChar(0), QChar(' ')).trimmed());
        }
    }

    void reset()
    {
        seen_.clear();
        started.clear();
    }

    QStringList started;

private:
    QTimer timer_;
    QSet<qint64> seen_;
};

} // namespace ambrelle::testing
