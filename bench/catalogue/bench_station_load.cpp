// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Loading benchmark: station files of 1,000, 100,000 and 1,000,000 records.
// Each figure is measured in a fresh child process so that peak memory belongs
// to that measurement alone.
#include "about/LocationOpener.h"
#include "app/FrmFM.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationFile.h"
#include "playback/engine/MpvEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace ambrelle;

namespace {

// Without a mode the program writes a station file of each size and runs itself again on it; with
// a mode and a folder it takes one measurement. The floor mode only reads and splits the file, the
// load mode opens the main window and scrolls its table, and the startup mode times the process
// until its window is exposed. A child prints its figures on one line, which the parent reads by
// position, so the printed order and the indexes in Orchestrate must change together.
class SilentMessageBox : public MessageBox
{
public:
    void show(const Message& message) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(message.text));
    }
};

// Linux gives ru_maxrss in KiB, so 2048 becomes 2.0. It is a high-water mark and does not fall
// when memory is freed.
double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Seconds since this process started, from the kernel's own record of it.
double SecondsSinceProcessStart()
{
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from after the last one. The first field read there is number 3, and the
    // start time is number 22.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            startTicks = std::stoull(field);
    }
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    // Both values count from boot, the start in clock ticks: at 100 ticks a second, an uptime of
    // 500.00 and a start of 49950 give 0.5 seconds.
    return uptime - static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The separators are written out here and must match the RecordSeparator and FieldSeparator that
// the floor measurement splits on.
void WriteStationFile(const QString& path, int records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray text;
    for (int i = 1; i <= records; ++i) {
        // The separator goes between records, so the file neither begins nor ends with an empty
        // one.
        if (i > 1)
            text += "$*^*$";
        text += "Station " + QByteArray::number(i) + "'#^#'Harbour Town'#^#'Music and News'#^#'" +
                (i % 3 ? "RD" : "XY") + "'#^#'http://127.0.0.1:8000/stream/" +
                QByteArray::number(i);
    }
    // The file is flushed and closed when it goes out of scope, before a child opens it.
    file.write(text);
}

int MeasureFloor(const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    const QString content = ReadStationFile(StationFilePath(folder));
    qsizetype fields = 0;
    // The split records are kept until the peak is read, so that the floor's memory covers the
    // whole table.
    std::vector<QStringList> records;
    ForEachPiece(content, RecordSeparator, [&](QStringView record) {
        records.push_back(SplitOn(record, FieldSeparator));
        fields += records.back().size();
    });
    std::printf("%.3f %.1f %lld\n", clock.nsecsElapsed() / 1e6, PeakMiB(),
                static_cast<long long>(fields));
    return 0;
}

int MeasureLoad(const QString& folder)
{
    SilentMessageBox messages;
    DesktopLocationOpener opener;
    FrmFM window(
        {messages, opener, folder, QString(), QString(), MpvEngineFactory(AudioOutput::discard())});
    QElapsedTimer clock;
    clock.start();
    window.Open();
    // Taken as Open() returns; the wait for the window to be exposed counts only in shownMs.
    const double loadMs = clock.nsecsElapsed() / 1e6;
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const double shownMs = clock.nsecsElapsed() / 1e6;

    // Scrolling: repaint the table at 200 positions spread over all its rows.
    FlexGrid& table = window.mfg1();
    QScrollBar* bar = table.verticalScrollBar();
    QElapsedTimer frames;
    frames.start();
    double worstFrameMs = 0;
    constexpr int Steps = 200;
    for (int i = 0; i <= Steps; ++i) {
        QElapsedTimer frame;
        frame.start();
        // The product is taken in 64 bits, since a maximum of 20,000,000 times 200 would overflow
        // an int. Step 100 lands halfway down.
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / Steps));
        // repaint() paints before it returns; update() would only queue the work, and the frame's
        // clock would miss it.
        table.viewport()->repaint();
        worstFrameMs = std::max(worstFrameMs, frame.nsecsElapsed() / 1e6);
    }
    // Both ends are visited, so the loop paints 201 frames.
    const double meanFrameMs = frames.nsecsElapsed() / 1e6 / (Steps + 1);
    std::printf("%.3f %.3f %.1f %.3f %.3f %d\n", loadMs, shownMs, PeakMiB(), meanFrameMs,
                worstFrameMs, window.mfg1().cells().rows());
    return 0;
}

int MeasureStartup(const QString& folder)
{
    SilentMessageBox messages;
    DesktopLocationOpener opener;
    FrmFM window(
        {messages, opener, folder, QString(), QString(), MpvEngineFactory(AudioOutput::discard())});
    window.Open();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // Counting from the process start takes in library loading and the QApplication, which a clock
    // started here would miss.
    std::printf("%.3f\n", SecondsSinceProcessStart() * 1000);
    return 0;
}

QList<double> RunChild(const QString& mode, const QString& folder)
{
    QProcess child;
    // Errors go straight to the parent's error stream, so only figures are left on the output
    // parsed below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, folder});
    // The limit is ten minutes. A timeout or a nonzero exit code ends the whole benchmark, so no
    // row is printed from a failed run.
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        qFatal("measurement %s failed", qPrintable(mode));
    QList<double> figures;
    for (const QByteArray& word : child.readAllStandardOutput().simplified().split(' '))
        figures << word.toDouble();
    return figures;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; three values give
// index 1, and an even count gives the upper of the middle two.
double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Orchestrate()
{
    std::printf("Station loading (offscreen; times in ms, memory in MiB; median of 3 runs)\n");
    std::printf("%10s %10s %10s %10s %10s %7s %10s %10s %10s\n", "records", "floor ms", "floor MiB",
                "load ms", "load MiB", "load/fl", "start ms", "frame ms", "worst ms");
    QMap<int, double> loadMs;
    QMap<int, double> startMs;
    // The single record is the baseline for the start-up ratio printed at the end.
    for (int records : {1, 1000, 100000, 1000000}) {
        QTemporaryDir folder;
        WriteStationFile(StationFilePath(folder.path()), records);
        QList<double> floorTimes, loadTimes, starts;
        QList<double> floorFigures, loadFigures;
        for (int run = 0; run < 3; ++run) {
            floorFigures = RunChild("floor", folder.path());
            loadFigures = RunChild("load", folder.path());
            floorTimes << floorFigures[0];
            loadTimes << loadFigures[0];
            starts << RunChild("startup", folder.path())[0];
        }
        loadMs[records] = Median(loadTimes);
        startMs[records] = Median(starts);
        std::printf("%10d %10.1f %10.1f %10.1f %10.1f %7.2f %10.1f %10.3f %10.3f\n", records,
                    Median(floorTimes), floorFigures[1], loadMs[records], loadFigures[2],
                    loadMs[records] / Median(floorTimes), startMs[records], loadFigures[3],
                    loadFigures[4]);
    }
    // The sizes looked up here must be among those measured above, because QMap's operator[]
    // yields 0 for a missing key.
    std::printf("\nstart-up, 100,000 stations against one: %.2fx (target at most 2x)\n",
                startMs[100000] / startMs[1]);
    // The file has ten times the records, so load time that grows in proportion gives about 10x.
    std::printf("load, 1,000,000 stations against 100,000: %.2fx (target at most 12x)\n",
                loadMs[1000000] / loadMs[100000]);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == "floor")
        return MeasureFloor(args[2]);
    if (args.size() == 3 && args[1] == "load")
        return MeasureLoad(args[2]);
    if (args.size() == 3 && args[1] == "startup")
        return MeasureStartup(args[2]);
    return Orchestrate();
}
