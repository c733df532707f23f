// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Playback benchmark, on the local Icecast MP3 stream:
//  - CPU seconds and peak memory of the player over 20 s, built as the program
//    builds it (offscreen, sound discarded), beside the mpv command line player
//    (mpv --no-config --no-video --ao=null) on the same stream;
//  - the time from the double-click to mpv's first playback-restart, beside the
//    time from mpv's own loadfile to that event, asked over mpv's IPC socket;
//    the two take turns in rounds, so that both meet the same load and server.
// Every figure comes from its own child process, so that each has its own
// resource usage.
// Then the same on a desktop of the benchmark's own (Xvfb, openbox, a PulseAudio
// null sink): the installed program with its real window, double-clicked, beside
// the mpv command playing to the same sound server; and the time to the first
// sound of the player in a real X window; and how often each wakes while it
// plays, the program's GUI thread apart.
// Last, the time to the first sound through a link with a 100 ms round trip,
// for the stream itself and for a PLS playlist that names it.
#include "app/PlaybackControl.h"
#include "bench/playback/DelayLink.h"
#include "bench/playback/DesktopProgram.h"
#include "catalogue/FlexGridModel.h"
#include "catalogue/StationTable.h"
#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

extern char** environ;

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int PlaySeconds = 20;
// Wake-ups are counted once the stream has settled: connecting and the first
// buffering are not what a listener's hour is made of.
constexpr int SettleSeconds = 5;
// The time to the first sound swings by some 50 ms with the server's packet
// cadence, so it takes many runs to see a difference of a few milliseconds.
// The program and mpv take turns, a round of runs each, since the machine's
// load and the server's pace drift over a minute.
constexpr int LatencyRounds = 3;
constexpr int RunsPerRound = 7;
constexpr int LatencyRuns = LatencyRounds * RunsPerRound;
constexpr int LinkRoundTripMs = 100;

struct Usage {
    double cpuSeconds = 0;
    double peakMiB = 0;
    bench::WakeupRates wakeups;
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
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0, {}};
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
    WM player(MpvEngineFactory(AudioOutput::discard()));
    player.resize(433, 294);
    player.show();
    auto grid = OneStation(address);
    PlaySelectedStation(*grid, player);
    return QApplication::exec();
}

// Between two runs, as long for both players. Icecast sends a stream in
// packets some 85 ms apart: runs at a fixed pace beat against that and can
// all land on the same side of a packet, which then decides the median.
void PauseBetweenRuns(const std::function<void(int)>& wait)
{
    wait(400 + static_cast<int>(QRandomGenerator::global()->bounded(300)));
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Lets the player's events in while it waits, as a user's program does.
void WaitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from the double-click to the first sound, once per run. The
// clock starts once the window is on the screen: mapping it is start-up.
int MeasureProgramLatency(int argc, char** argv, const QString& address)
{
    QApplication application(argc, argv);
    WM player(MpvEngineFactory(AudioOutput::discard()));
    player.resize(433, 294);
    player.show();
    QElapsedTimer shown;
    shown.start();
    while (!(player.windowHandle() && player.windowHandle()->isExposed()) && shown.elapsed() < 5000)
        WaitWithEvents(10);
    WaitWithEvents(200);
    auto grid = OneStation(address);
    std::vector<double> times;
    for (int run = 0; run < RunsPerRound; ++run) {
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
        PauseBetweenRuns(WaitWithEvents);
    }
    for (double time : times)
        std::printf("%.2f\n", time);
    return times.size() == RunsPerRound ? 0 : 1;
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
    for (int run = 0; run < RunsPerRound && ipc.state() == QLocalSocket::ConnectedState; ++run) {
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
        PauseBetweenRuns([](int ms) { QThread::msleep(ms); });
        ipc.readAll();
    }
    send({{"command", QJsonArray{"quit"}}});
    mpv.waitForFinished(5000);
    return times;
}

std::vector<double> RunProgramLatency(const QString& self, const QString& address,
                                      const QString& mode, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(self, {mode, address});
    child.waitForFinished(RunsPerRound * 20000);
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

struct Latencies {
    std::vector<double> program;
    std::vector<double> mpv;
};

// Rounds of the program and of mpv in turn, each beginning every other round.
Latencies MeasureLatencies(const QString& self, const QString& address, const QString& mode,
                           const QProcessEnvironment& environment)
{
    Latencies times;
    const auto append = [](std::vector<double>& to, const std::vector<double>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    for (int round = 0; round < LatencyRounds; ++round) {
        if (round % 2 == 0)
            append(times.mpv, MeasureMpvLatency(address));
        append(times.program, RunProgramLatency(self, address, mode, environment));
        if (round % 2 == 1)
            append(times.mpv, MeasureMpvLatency(address));
    }
    return times;
}

void PrintTimes(const char* who, const std::vector<double>& times)
{
    std::printf("  %-8s median %7.1f ms   fastest %7.1f ms   (%zu runs)\n", who, Median(times),
                Fastest(times), times.size());
}

void PrintUsage(const char* who, const Usage& usage)
{
    std::printf("  %-8s CPU %6.2f s   peak memory %7.1f MiB\n", who, usage.cpuSeconds,
                usage.peakMiB);
}

void PrintWakeups(const Usage& program, const Usage& mpv)
{
    std::printf("  wake-ups per second over %d s of playing, after %d s to settle:\n",
                PlaySeconds - SettleSeconds, SettleSeconds);
    std::printf("  %-8s GUI thread %6.1f   whole process %6.1f   (target GUI thread at most 5)\n",
                "program", program.wakeups.mainThread, program.wakeups.process);
    std::printf("  %-8s                    whole process %6.1f\n", "mpv", mpv.wakeups.process);
}

void PrintComparison(const Usage& program, const Usage& mpv)
{
    std::printf(
        "  CPU ratio %.2f (target at most 1.00); memory above mpv %.1f MiB (target at most 20)\n",
        mpv.cpuSeconds > 0 ? program.cpuSeconds / mpv.cpuSeconds : 0,
        program.peakMiB - mpv.peakMiB);
}

void PrintLatencies(const Latencies& times)
{
    PrintTimes("program", times.program);
    PrintTimes("mpv", times.mpv);
    std::printf(
        "  the program adds %.1f ms at the median, %.1f ms at the fastest (target under 30)\n",
        Median(times.program) - Median(times.mpv), Fastest(times.program) - Fastest(times.mpv));
}

// The installed program on the desktop: CPU from the double-click on, over
// PlaySeconds of playing, and its peak memory. Its start-up, up to a drawn
// window, is printed apart: the mpv command's figure includes its own.
Usage PlayOnDesktop(const DesktopSession& session, const QString& address)
{
    bench::DesktopProgram program(session);
    QString error;
    if (!program.start(address, &error)) {
        std::fprintf(stderr, "program: %s\n", qPrintable(error));
        return {};
    }
    const double before = bench::ReadProcess(program.pid()).cpuSeconds;
    std::printf("  %-8s start-up to a drawn window: CPU %.2f s\n", "program", before);
    if (!program.play())
        return {};
    bench::Wait(SettleSeconds * 1000);
    const auto settled = bench::ThreadSwitches(program.pid());
    bench::Wait((PlaySeconds - SettleSeconds) * 1000);
    const auto played = bench::ThreadSwitches(program.pid());
    const bench::ProcessFigures figures = bench::ReadProcess(program.pid());
    return {figures.cpuSeconds - before, figures.peakMiB,
            bench::RatesBetween(program.pid(), settled, played, PlaySeconds - SettleSeconds)};
}

// The mpv command on the same desktop, sound to the same server.
Usage MpvOnDesktop(const DesktopSession& session, const QString& address)
{
    QProcess mpv;
    mpv.setProcessEnvironment(session.programEnvironment());
    mpv.setStandardOutputFile(QProcess::nullDevice());
    mpv.setStandardErrorFile(QProcess::nullDevice());
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--no-video", "--really-quiet", address});
    if (!mpv.waitForStarted())
        return {};
    bench::Wait(SettleSeconds * 1000);
    const auto settled = bench::ThreadSwitches(mpv.processId());
    bench::Wait((PlaySeconds - SettleSeconds) * 1000);
    const auto played = bench::ThreadSwitches(mpv.processId());
    const bench::ProcessFigures figures = bench::ReadProcess(mpv.processId());
    mpv.terminate();
    mpv.waitForFinished(5000);
    return {figures.cpuSeconds, figures.peakMiB,
            bench::RatesBetween(mpv.processId(), settled, played, PlaySeconds - SettleSeconds)};
}

// The player as the program builds it, offscreen, beside the mpv command.
void MeasureOffscreen(const std::string& self, const QString& address)
{
    std::printf("Offscreen: playback of %s for %d s, sound discarded\n", qPrintable(address),
                PlaySeconds);
    const Usage program = RunFor({self, "--play", address.toStdString()});
    const Usage mpv = RunFor(
        {"mpv", "--no-config", "--no-video", "--ao=null", "--really-quiet", address.toStdString()});
    PrintUsage("program", program);
    PrintUsage("mpv", mpv);
    PrintComparison(program, mpv);

    std::printf("Offscreen: time to the first playback-restart, %d runs each, in turns\n",
                LatencyRuns);
    PrintLatencies(MeasureLatencies(QString::fromStdString(self), address,
                                    QStringLiteral("--latency"),
                                    QProcessEnvironment::systemEnvironment()));
}

// The stream and a playlist naming it, both through a slow link. The link and
// the playlist's server keep a thread of their own: the benchmark blocks while
// it waits for a child.
void MeasureThroughLink(const std::string& self, quint16 icecastPort)
{
    QThread network;
    auto* home = new QObject;
    home->moveToThread(&network);
    QObject::connect(&network, &QThread::finished, home, &QObject::deleteLater);
    network.start();
    QString stream;
    QString playlist;
    QMetaObject::invokeMethod(
        home,
        [&] {
            auto* streamLink = new bench::DelayLink(icecastPort, LinkRoundTripMs, home);
            auto* http = new LocalHttpServer(home);
            if (!streamLink->listen() || !http->start())
                return;
            stream = QStringLiteral("http://127.0.0.1:%1/bench.mp3").arg(streamLink->port());
            http->serve(QStringLiteral("/bench.pls"), PlaylistText(PlaylistKind::Pls, {stream}),
                        "audio/x-scpls");
            auto* playlistLink =
                new bench::DelayLink(QUrl(http->url("/")).port(), LinkRoundTripMs, home);
            if (playlistLink->listen())
                playlist =
                    QStringLiteral("http://127.0.0.1:%1/bench.pls").arg(playlistLink->port());
        },
        Qt::BlockingQueuedConnection);
    if (stream.isEmpty() || playlist.isEmpty()) {
        std::fprintf(stderr, "no link\n");
    } else {
        for (const auto& [what, address] :
             {std::pair{"the stream", stream}, std::pair{"a PLS playlist naming it", playlist}}) {
            std::printf("Offscreen, through a %d ms round-trip link: time to the first "
                        "playback-restart of %s, %d runs each, in turns\n",
                        LinkRoundTripMs, what, LatencyRuns);
            PrintLatencies(MeasureLatencies(QString::fromStdString(self), address,
                                            QStringLiteral("--latency"),
                                            QProcessEnvironment::systemEnvironment()));
        }
    }
    network.quit();
    network.wait();
}

} // namespace

int main(int argc, char** argv)
{
    // Children: the player as the program builds it, with no screen, or in a
    // window on the desktop's X server (--latency-x).
    if (argc == 3 && (std::string(argv[1]) == "--play" || std::string(argv[1]) == "--latency")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString address = QString::fromLocal8Bit(argv[2]);
        return std::string(argv[1]) == "--play" ? PlayAsTheProgram(argc, argv, address)
                                                : MeasureProgramLatency(argc, argv, address);
    }
    if (argc == 3 && std::string(argv[1]) == "--latency-x")
        return MeasureProgramLatency(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication application(argc, argv);
    IcecastServer icecast;
    QString error;
    if (!icecast.start({{"/bench.mp3", ToneCodec::Mp3, 440, "Benchmark tone", {}, {}}}, &error)) {
        std::fprintf(stderr, "Icecast: %s\n", qPrintable(error));
        return 1;
    }
    const QString address = icecast.url(QStringLiteral("/bench.mp3"));
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    // --desktop: only the installed program and mpv playing on the desktop;
    // --link: only the time to the first sound through the slow link.
    const std::string only = argc == 2 ? argv[1] : "";
    if (only == "--link") {
        MeasureThroughLink(self, static_cast<quint16>(icecast.port()));
        return 0;
    }
    const bool desktopOnly = only == "--desktop";
    if (!desktopOnly)
        MeasureOffscreen(self, address);

    DesktopSession session;
    if (!session.start(&error)) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Xvfb: the installed program's window, double-clicked, for %d s of playing; "
                "sound to PulseAudio\n",
                PlaySeconds);
    const Usage desktopProgram = PlayOnDesktop(session, address);
    const Usage desktopMpv = MpvOnDesktop(session, address);
    PrintUsage("program", desktopProgram);
    PrintUsage("mpv", desktopMpv);
    PrintComparison(desktopProgram, desktopMpv);
    PrintWakeups(desktopProgram, desktopMpv);

    if (desktopOnly)
        return 0;
    std::printf("Xvfb: time to the first playback-restart, the player in an X window, %d runs "
                "each, in turns\n",
                LatencyRuns);
    QProcessEnvironment x = session.programEnvironment();
    x.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    PrintLatencies(
        MeasureLatencies(QString::fromStdString(self), address, QStringLiteral("--latency-x"), x));
    MeasureThroughLink(self, static_cast<quint16>(icecast.port()));
    return 0;
}
