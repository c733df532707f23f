// Playback benchmark, on the local Icecast MP3 stream:
//  - CPU seconds and peak memory of the player over 20 s, built as the program
//    builds it (offscreen, sound discarded), beside the mpv command line player
//    (mpv --no-config --no-video --ao=null) on the same stream;
//  - the time from the double-click to mpv's first playback-restart, beside the
//    time from mpv's own loadfile to that event, asked over mpv's IPC socket.
// Every figure comes from its own child process, so that each has its own
// resource usage.
#include "catalogue/FlexGridModel.h"
#include "catalogue/StationTable.h"
#include "playback/PlaybackControl.h"
#include "playback/WM.h"
#include "tests/support/IcecastServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

extern char** environ;

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int PlaySeconds = 20;
// The time to the first sound swings by some 50 ms with the server's packet
// cadence, so it takes many runs to see a difference of a few milliseconds.
constexpr int LatencyRuns = 21;

struct Usage {
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs a program for PlaySeconds, then ends it, and reads what it used.
Usage RunFor(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return {};
    }
    QThread::sleep(PlaySeconds);
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

std::unique_ptr<FlexGridModel> OneStation(const QString& address)
{
    auto grid = std::make_unique<FlexGridModel>(1, StationColumnCount);
    SetupGridHeader(*grid);
    grid->addItem(QStringLiteral("1\tLocal tone\tHere\tInternet\t"));
    grid->setRow(1);
    grid->setCol(AddressColumn);
    grid->setText(address);
    grid->moveCurrentByUser(1, NameColumn);
    return grid;
}

// The player as the main window holds it: its size, shown, fed by the handler.
int PlayAsTheProgram(int argc, char** argv, const QString& address)
{
    QApplication application(argc, argv);
    WM player(AudioOutput::discard());
    player.resize(433, 294);
    player.show();
    auto grid = OneStation(address);
    PlaySelectedStation(*grid, player);
    return QApplication::exec();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds from the double-click to the first sound, once per run.
int MeasureProgramLatency(int argc, char** argv, const QString& address)
{
    QApplication application(argc, argv);
    WM player(AudioOutput::discard());
    player.resize(433, 294);
    player.show();
    auto grid = OneStation(address);
    std::vector<double> times;
    for (int run = 0; run < LatencyRuns; ++run) {
        QEventLoop loop;
        QElapsedTimer clock;
        const auto connection = QObject::connect(&player, &WM::audioStarted, &loop, [&] {
            times.push_back(clock.nsecsElapsed() / 1e6);
            loop.quit();
        });
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        clock.start();
        PlaySelectedStation(*grid, player);
        loop.exec();
        QObject::disconnect(connection);
        player.close();
        QThread::msleep(500);
    }
    for (double time : times)
        std::printf("%.2f\n", time);
    return times.size() == LatencyRuns ? 0 : 1;
}

// The same, for mpv alone: loadfile over its IPC socket, until playback-restart.
std::vector<double> MeasureMpvLatency(const QString& address)
{
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(QStringLiteral("mpv.socket"));
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--no-video", "--ao=null", "--idle=yes",
                                      "--really-quiet", "--input-ipc-server=" + socketPath});
    QLocalSocket ipc;
    for (int attempt = 0; attempt < 100 && ipc.state() != QLocalSocket::ConnectedState; ++attempt) {
        QThread::msleep(50);
        ipc.connectToServer(socketPath);
        ipc.waitForConnected(100);
    }
    std::vector<double> times;
    const auto send = [&](const QJsonObject& message) {
        ipc.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        ipc.flush();
    };
    for (int run = 0; run < LatencyRuns && ipc.state() == QLocalSocket::ConnectedState; ++run) {
        QElapsedTimer clock;
        clock.start();
        send({{"command", QJsonArray{"loadfile", address}}});
        bool restarted = false;
        while (!restarted && clock.elapsed() < 15000 && ipc.waitForReadyRead(15000)) {
            while (ipc.canReadLine()) {
                if (QJsonDocument::fromJson(ipc.readLine()).object().value("event") ==
                    "playback-restart")
                    restarted = true;
            }
        }
        if (restarted)
            times.push_back(clock.nsecsElapsed() / 1e6);
        send({{"command", QJsonArray{"stop"}}});
        QThread::msleep(500);
        ipc.readAll();
    }
    send({{"command", QJsonArray{"quit"}}});
    mpv.waitForFinished(5000);
    return times;
}

std::vector<double> RunProgramLatency(const QString& self, const QString& address)
{
    QProcess child;
    child.start(self, {"--latency", address});
    child.waitForFinished(LatencyRuns * 20000);
    std::vector<double> times;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double time = line.toDouble(&ok);
        if (ok)
            times.push_back(time);
    }
    return times;
}

double Fastest(const std::vector<double>& times)
{
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

void PrintTimes(const char* who, const std::vector<double>& times)
{
    std::printf("  %-8s median %7.1f ms   fastest %7.1f ms   (%zu runs)\n", who, Median(times),
                Fastest(times), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Children: the player as the program builds it, with no screen.
    if (argc == 3 && (std::string(argv[1]) == "--play" || std::string(argv[1]) == "--latency")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString address = QString::fromLocal8Bit(argv[2]);
        return std::string(argv[1]) == "--play" ? PlayAsTheProgram(argc, argv, address)
                                                : MeasureProgramLatency(argc, argv, address);
    }

    QCoreApplication application(argc, argv);
    IcecastServer icecast;
    QString error;
    if (!icecast.start({{"/bench.mp3", ToneCodec::Mp3, 440, "Benchmark tone", {}, {}}}, &error)) {
        std::fprintf(stderr, "Icecast: %s\n", qPrintable(error));
        return 1;
    }
    const QString address = icecast.url(QStringLiteral("/bench.mp3"));
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    std::printf("Playback of %s for %d s\n", qPrintable(address), PlaySeconds);
    const Usage program = RunFor({self, "--play", address.toStdString()});
    const Usage mpv = RunFor(
        {"mpv", "--no-config", "--no-video", "--ao=null", "--really-quiet", address.toStdString()});
    std::printf("  %-8s CPU %6.2f s   peak memory %7.1f MiB\n", "program", program.cpuSeconds,
                program.peakMiB);
    std::printf("  %-8s CPU %6.2f s   peak memory %7.1f MiB\n", "mpv", mpv.cpuSeconds, mpv.peakMiB);
    std::printf(
        "  CPU ratio %.2f (target at most 1.20); memory above mpv %.1f MiB (target at most 20)\n",
        mpv.cpuSeconds > 0 ? program.cpuSeconds / mpv.cpuSeconds : 0,
        program.peakMiB - mpv.peakMiB);

    std::printf("Time to the first playback-restart, %d runs each\n", LatencyRuns);
    const std::vector<double> programTimes =
        RunProgramLatency(QString::fromStdString(self), address);
    const std::vector<double> mpvTimes = MeasureMpvLatency(address);
    PrintTimes("program", programTimes);
    PrintTimes("mpv", mpvTimes);
    std::printf(
        "  the program adds %.1f ms at the median, %.1f ms at the fastest (target under 30)\n",
        Median(programTimes) - Median(mpvTimes), Fastest(programTimes) - Fastest(mpvTimes));
    return 0;
}
