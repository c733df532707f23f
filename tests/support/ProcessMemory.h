// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace ambrelle::testing {

// AddressSanitizer slows every call and keeps freed memory in quarantine on
// purpose: there figures of pace and memory say nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool PaceAndMemoryMeasurable = false;
#else
inline constexpr bool PaceAndMemoryMeasurable = true;
#endif

// The memory this process holds in RAM, in bytes; -1 where the system does not say.
inline qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace ambrelle::testing
