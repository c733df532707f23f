#pragma once

// What the benchmarks share: the installed program on a desktop of their own
// (Xvfb, openbox, a PulseAudio null sink), one station double-clicked as a user
// does it, and the figures of a running process read from /proc.
#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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

// Lets the event loop run: the desktop's processes are read from meanwhile.
inline void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The installed program with one station, started on the desktop; play()
// double-clicks the station's row once the table is drawn.
class DesktopProgram
{
public:
    explicit DesktopProgram(const testing::DesktopSession& session) : session_(session) {}

    bool start(const QString& stationAddress, QString* error)
    {
        if (!program_.install(error) ||
            !program_.writeStations("Benchmark'#^#'Here'#^#'Music'#^#'RD'#^#'" +
                                    stationAddress.toUtf8()) ||
            !program_.start(session_.programEnvironment(), error))
            return false;
        window_ =
            session_.waitForWindow(program_.process(), testing::MainWindowShot::captionPattern());
        QElapsedTimer clock;
        clock.start();
        while (!window_.isEmpty() && clock.elapsed() < 15000) {
            if (testing::MainWindowShot::rowShown(session_.screenshot(window_), 1))
                return true;
            Wait(100);
        }
        *error = QStringLiteral("no main window with its station row");
        return false;
    }

    bool play() { return session_.click(window_, testing::MainWindowShot::rowPoint(1), 2); }
    qint64 pid() const { return program_.pid(); }

private:
    const testing::DesktopSession& session_;
    testing::InstalledProgram program_;
    QString window_;
};

} // namespace ambrelle::bench
