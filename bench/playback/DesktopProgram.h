// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the benchmarks share: the installed program on a desktop of their own
// (Xvfb, openbox, a PulseAudio null sink), one station double-clicked as a user
// does it, and the figures of a running process read from /proc.
#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <unistd.h>

namespace ambrelle::bench {

inline constexpr double MiB = 1024.0 * 1024.0;

struct ProcessFigures {
    double cpuSeconds = 0;  // user and system time so far
    double residentMiB = 0; // now
    double peakMiB = 0;     // the most it has held
};

inline ProcessFigures ReadProcess(qint64 pid)
{
    ProcessFigures figures;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's name, which is in parentheses: utime and
        // stime are the 12th and 13th of them.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            figures.cpuSeconds =
                (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && words[0] == "VmRSS:")
                figures.residentMiB = words[1].toDouble() / 1024;
            else if (words.size() >= 2 && words[0] == "VmHWM:")
                figures.peakMiB = words[1].toDouble() / 1024;
        }
    }
    return figures;
}

// One file of each thread's folder in /proc/PID/task, by thread id; a thread
// that ended while it was read is left out.
inline QMap<qint64, QByteArray> ReadEachThread(qint64 pid, const QString& file)
{
    QMap<qint64, QByteArray> contents;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile threadFile(tasks + QLatin1Char('/') + thread + QLatin1Char('/') + file);
        if (threadFile.open(QIODevice::ReadOnly))
            contents.insert(thread.toLongLong(), threadFile.readAll());
    }
    return contents;
}

// Each thread's context switches so far, by thread id: every time it went to
// sleep and woke again, or was set aside for another. The main thread's id is
// the process's.
inline QMap<qint64, qint64> ThreadSwitches(qint64 pid)
{
    QMap<qint64, qint64> switches;
    const QMap<qint64, QByteArray> statuses = ReadEachThread(pid, QStringLiteral("status"));
    for (auto thread = statuses.cbegin(); thread != statuses.cend(); ++thread) {
        qint64 count = 0;
        for (const QByteArray& line : thread.value().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && (words[0] == "voluntary_ctxt_switches:" ||
                                      words[0] == "nonvoluntary_ctxt_switches:"))
                count += words[1].toLongLong();
        }
        switches.insert(thread.key(), count);
    }
    return switches;
}

// Each thread's time on a CPU so far, in nanoseconds, by thread id: the
// scheduler's own count, finer than the clock ticks of /proc/PID/stat.
inline QMap<qint64, qint64> ThreadRunTimes(qint64 pid)
{
    QMap<qint64, qint64> times;
    const QMap<qint64, QByteArray> schedstats = ReadEachThread(pid, QStringLiteral("schedstat"));
    for (auto thread = schedstats.cbegin(); thread != schedstats.cend(); ++thread)
        times.insert(thread.key(), thread.value().split(' ').value(0).toLongLong());
    return times;
}

struct WakeupRates {
    double mainThread = 0; // per second
    double process = 0;    // per second, all threads alive at the end
};

// Between two readings of ThreadSwitches; a thread that began in between counts
// from nothing, one that ended is not seen.
inline WakeupRates RatesBetween(qint64 pid, const QMap<qint64, qint64>& before,
                                const QMap<qint64, qint64>& after, double seconds)
{
    WakeupRates rates;
    qint64 total = 0;
    for (auto thread = after.cbegin(); thread != after.cend(); ++thread)
        total += thread.value() - before.value(thread.key(), 0);
    rates.process = total / seconds;
    rates.mainThread = (after.value(pid) - before.value(pid)) / seconds;
    return rates;
}

// Lets the event loop run: the desktop's processes are read from meanwhile.
inline void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The installed program with its stations, started on the desktop; play()
// double-clicks a station's row once the table is drawn.
class DesktopProgram
{
public:
    explicit DesktopProgram(const testing::DesktopSession& session) : session_(session) {}

    bool start(const QString& stationAddress, QString* error)
    {
        return start({stationAddress}, session_.programEnvironment(), error);
    }
    // One station per address, named after its row.
    bool start(const QStringList& stationAddresses, const QProcessEnvironment& environment,
               QString* error)
    {
        QByteArray stations;
        for (int i = 0; i < stationAddresses.size(); ++i)
            stations += (i > 0 ? "$*^*$" : "") +
                        QStringLiteral("Benchmark %1'#^#'Here'#^#'Music'#^#'RD'#^#'%2")
                            .arg(i + 1)
                            .arg(stationAddresses[i])
                            .toUtf8();
        if (!program_.install(error) || !program_.writeStations(stations) ||
            !program_.start(environment, error))
            return false;
        window_ =
            session_.waitForWindow(program_.process(), testing::MainWindowShot::captionPattern());
        QElapsedTimer clock;
        clock.start();
        while (!window_.isEmpty() && clock.elapsed() < 15000) {
            if (testing::MainWindowShot::rowShown(session_.screenshot(window_),
                                                  static_cast<int>(stationAddresses.size())))
                return true;
            Wait(100);
        }
        *error = QStringLiteral("no main window with its station rows");
        return false;
    }

    bool play(int row = 1)
    {
        return session_.click(window_, testing::MainWindowShot::rowPoint(row), 2);
    }
    qint64 pid() const { return program_.pid(); }
    // The main window, as xdotool names it.
    QString window() const { return window_; }

private:
    const testing::DesktopSession& session_;
    testing::InstalledProgram program_;
    QString window_;
};

} // namespace ambrelle::bench
