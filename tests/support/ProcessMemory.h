// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace ambrelle::testing {

// AddressSanitizer slows every call and keeps freed memory in quarantine on
// purpose: there figures of pace and memory say nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool PaceAndMemoryMeasurable = false;
#else
inline constexpr bool PaceAndMemoryMeasurable = true;
#endif

// A figure of /proc/self/status given in kB, in bytes; -1 where the system does not say.
inline qint64 StatusBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The memory this process holds in RAM, in bytes; -1 where the system does not say.
inline qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Starts the high-water mark of resident memory again from what is held now,
// so that the peak of one piece of work can be told from that of work before.
inline bool ResetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
           clearRefs.write("5") == 1;
}

// The most this process held in RAM since it started or since ResetPeakResident,
// in bytes; -1 where the system does not say.
inline qint64 PeakResidentBytes()
{
    return StatusBytes("VmHWM:");
}

// While it lives, the process cannot take more than `allowance` bytes of data
// beyond what it holds: a fault that would read without end fails its test with
// an allocation failure instead of taking the machine's memory. Nothing is
// limited where pace and memory are not measurable, since the sanitizers map
// memory of their own without end.
class DataCeiling
{
public:
    explicit DataCeiling(qint64 allowance)
    {
        const qint64 held = StatusBytes("VmData:");
        if (!PaceAndMemoryMeasurable || held < 0 || getrlimit(RLIMIT_DATA, &before_) != 0)
            return;
        rlimit ceiling = before_;
        ceiling.rlim_cur = static_cast<rlim_t>(held + allowance);
        if (before_.rlim_max != RLIM_INFINITY)
            ceiling.rlim_cur = std::min(ceiling.rlim_cur, before_.rlim_max);
        set_ = setrlimit(RLIMIT_DATA, &ceiling) == 0;
    }
    ~DataCeiling()
    {
        if (set_)
            setrlimit(RLIMIT_DATA, &before_);
    }
    DataCeiling(const DataCeiling&) = delete;
    DataCeiling& operator=(const DataCeiling&) = delete;

private:
    rlimit before_{};
    bool set_ = false;
};

} // namespace ambrelle::testing
