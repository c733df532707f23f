// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The program beside a peer, on a desktop of the benchmark's own (Xvfb, openbox,
// a PulseAudio null sink and a session bus): the installed program's real
// window, Debian's goodvibes (driven by goodvibes-client) and the mpv command,
// each playing the same local Icecast MP3 mount (128 kb/s, 44.1 kHz, stereo) to
// the same null sink; and the two parts the program is built of, measured apart:
// the mpv command with the program's engine settings on that mount, and a Qt
// Widgets window of one label, which plays nothing. One at a time, in rounds
// whose order turns, so that each meets the machine's drift alike. Of each, over
// a stretch of playing after a warm-up: CPU time, context switches of all its
// threads (each one a sleep and a wake, or a turn given up), peak resident
// memory and proportional set size; and the ratios of the program and of each
// part alone to goodvibes.
// Then the program's answers as a listener hears them, from a recording of the
// null sink's monitor: a volume step, mute, pause, play, stop and a switch to
// another station, each timed from the moment the key or click was given.
// Last, a minute of the program playing while every core the benchmark may use
// is kept busy at normal priority: each stretch the monitor heard as silence is
// a gap.
#include "bench/playback/DesktopProgram.h"
#include "playback/engine/MpvOptions.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/ToneAnalysis.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int WarmUpSeconds = 6;
constexpr int MeasureSeconds = 20;
constexpr int Rounds = 3;
constexpr int ResponseRepeats = 3;
constexpr int FirstTone = 440;
constexpr int SecondTone = 660;
constexpr int StartTimeoutMs = 20000;
constexpr int LoadedSeconds = 60;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A client or tool run to its end in the desktop's environment.
QByteArray Run(const QProcessEnvironment& environment, const QString& program,
               const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(15000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

// How long a player or the bus is given to end before it is killed.
constexpr int EndGraceMs = 5000;

// A session bus of the desktop's own: goodvibes is driven over it, and the
// program shows itself on it as it does on a listener's desktop.
class SessionBus
{
public:
    ~SessionBus() { EndChild(daemon_, EndGraceMs); }

    bool start(const QProcessEnvironment& environment, QString* error)
    {
        daemon_.setProcessEnvironment(environment);
        return StartBusDaemon(daemon_, &address_, error);
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// One of the players while it plays; it is ended when the object goes.
class Playing
{
public:
    virtual ~Playing() = default;
    virtual qint64 pid() const = 0;
};

class ProgramPlaying : public Playing
{
public:
    explicit ProgramPlaying(const DesktopSession& session) : program_(session) {}
    bool start(const QStringList& stations, const QProcessEnvironment& environment, QString* error)
    {
        if (!program_.start(stations, environment, error))
            return false;
        if (!program_.play(1)) {
            *error = QStringLiteral("the station's row could not be double-clicked");
            return false;
        }
        return true;
    }
    qint64 pid() const override { return program_.pid(); }
    bench::DesktopProgram& program() { return program_; }

private:
    bench::DesktopProgram program_;
};

class GoodvibesPlaying : public Playing
{
public:
    explicit GoodvibesPlaying(QProcessEnvironment environment)
        : environment_(std::move(environment))
    {
    }
    ~GoodvibesPlaying() override
    {
        client({QStringLiteral("quit")});
        if (!process_.waitForFinished(5000))
            EndChild(process_, EndGraceMs);
    }
    bool start(const QString& station, QString* error)
    {
        process_.setProcessEnvironment(environment_);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("goodvibes"), {});
        if (!process_.waitForStarted(5000)) {
            *error = QStringLiteral("goodvibes did not start");
            return false;
        }
        const QDeadlineTimer deadline(StartTimeoutMs);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running &&
               !client({QStringLiteral("is-running")}).startsWith("true"))
            process_.waitForFinished(100);
        // The station may be in its list from an earlier round already. On its
        // first start, goodvibes answers before it has read its list.
        client({QStringLiteral("add"), station, QStringLiteral("Benchmark")});
        bool ok = false;
        while (!deadline.hasExpired() && !ok) {
            client({QStringLiteral("play"), station}, &ok);
            if (!ok)
                process_.waitForFinished(200);
        }
        if (!ok)
            *error = QStringLiteral("goodvibes-client could not play the station");
        return ok;
    }
    qint64 pid() const override { return process_.processId(); }

private:
    QByteArray client(const QStringList& arguments, bool* ok = nullptr) const
    {
        return Run(environment_, QStringLiteral("goodvibes-client"), arguments, ok);
    }

    QProcessEnvironment environment_;
    QProcess process_;
};

// The mpv command's own settings, or the program's engine settings on the
// command line: the same library with nothing of the program around it.
QStringList MpvArguments(bool withEngineSettings)
{
    QStringList arguments{"--no-config", "--no-video", "--really-quiet"};
    if (!withEngineSettings)
        return arguments;
    for (const MpvOption& option :
         MpvOptions(AudioOutput::system(), NetworkTrust::system(), StreamBuffer{})) {
        // Only a client of the library has somewhere to render pictures.
        if (option.name == "vo")
            continue;
        arguments << QStringLiteral("--%1=%2").arg(QString::fromStdString(option.name),
                                                   QString::fromStdString(option.value));
    }
    return arguments;
}

// The mpv command on a station, or the toolkit's smallest window beside it.
class CommandPlaying : public Playing
{
public:
    ~CommandPlaying() override { EndChild(process_, EndGraceMs); }
    bool start(const QString& command, const QStringList& arguments,
               const QProcessEnvironment& environment, QString* error)
    {
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(command, arguments);
        if (!process_.waitForStarted(5000))
            *error = command + QStringLiteral(" did not start");
        return process_.state() == QProcess::Running;
    }
    qint64 pid() const override { return process_.processId(); }

private:
    QProcess process_;
};

struct Figures {
    double cpuMs = 0;      // per second of playing
    double wakeups = 0;    // per second of playing, all threads
    double guiWakeups = 0; // per second, the main thread alone
    double peakMiB = 0;
    double pssMiB = 0;
    // Per second, by the threads' names.
    struct Thread {
        double wakeups = 0;
        double cpuMs = 0;
    };
    std::map<QString, Thread> threads;
};

double PssMiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "Pss:")
            return words[1].toDouble() / 1024;
    }
    return 0;
}

QString ThreadName(qint64 pid, qint64 thread)
{
    QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(thread));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed()
                                          : QString::number(thread);
}

// From the moment the player was asked to play: the warm-up, then the stretch measured.
Figures Measure(const Playing& player)
{
    bench::Wait(WarmUpSeconds * 1000);
    const qint64 pid = player.pid();
    const auto switchesBefore = bench::ThreadSwitches(pid);
    const auto runBefore = bench::ThreadRunTimes(pid);
    // Read often, so that a thread that ends meanwhile (GStreamer's pools do)
    // still counts with what it ran up to its last tenth of a second.
    QMap<qint64, qint64> runLastSeen = runBefore;
    QMap<qint64, QString> names;
    const auto nameNewThreads = [&](const QMap<qint64, qint64>& threads) {
        for (auto thread = threads.cbegin(); thread != threads.cend(); ++thread)
            if (!names.contains(thread.key()))
                names.insert(thread.key(), ThreadName(pid, thread.key()));
    };
    nameNewThreads(runBefore);
    for (int tenth = 0; tenth < MeasureSeconds * 10; ++tenth) {
        bench::Wait(100);
        const auto now = bench::ThreadRunTimes(pid);
        nameNewThreads(now);
        runLastSeen.insert(now);
    }
    const bench::ProcessFigures after = bench::ReadProcess(pid);
    const auto switchesAfter = bench::ThreadSwitches(pid);
    nameNewThreads(switchesAfter);
    const bench::WakeupRates rates =
        bench::RatesBetween(pid, switchesBefore, switchesAfter, MeasureSeconds);
    Figures figures{0, rates.process, rates.mainThread, after.peakMiB, PssMiB(pid), {}};
    for (auto thread = runLastSeen.cbegin(); thread != runLastSeen.cend(); ++thread) {
        const double msPerSecond =
            (thread.value() - runBefore.value(thread.key(), 0)) / 1e6 / MeasureSeconds;
        figures.cpuMs += msPerSecond;
        figures.threads[names.value(thread.key())].cpuMs += msPerSecond;
    }
    for (auto thread = switchesAfter.cbegin(); thread != switchesAfter.cend(); ++thread)
        figures.threads[names.value(thread.key())].wakeups +=
            (thread.value() - switchesBefore.value(thread.key(), 0)) / double(MeasureSeconds);
    return figures;
}

// What the program is built of, measured apart: Engine, the mpv command with the
// program's engine settings, is what the library costs with no window around it;
// QtWindow, a Qt Widgets window of one label that changes each second, as the
// elapsed time does, is what the toolkit costs with nothing to play.
enum class Peer { Program, Goodvibes, Mpv, Engine, QtWindow };
constexpr Peer Peers[] = {Peer::Program, Peer::Goodvibes, Peer::Mpv, Peer::Engine, Peer::QtWindow};
constexpr int PeerCount = static_cast<int>(std::size(Peers));

const char* NameOf(Peer peer)
{
    switch (peer) {
    case Peer::Program:
        return "program";
    case Peer::Goodvibes:
        return "goodvibes";
    case Peer::Mpv:
        return "mpv";
    case Peer::Engine:
        return "engine";
    case Peer::QtWindow:
        return "Qt window";
    }
    return "";
}

struct Desktop {
    const DesktopSession& session;
    QProcessEnvironment environment;
    QStringList stations;
};

// Starts one player on the first station and measures it; nothing on failure.
std::optional<Figures> PlayAndMeasure(const Desktop& desktop, Peer peer)
{
    QString error;
    std::unique_ptr<Playing> player;
    switch (peer) {
    case Peer::Program: {
        auto program = std::make_unique<ProgramPlaying>(desktop.session);
        if (program->start(desktop.stations, desktop.environment, &error))
            player = std::move(program);
        break;
    }
    case Peer::Goodvibes: {
        auto goodvibes = std::make_unique<GoodvibesPlaying>(desktop.environment);
        if (goodvibes->start(desktop.stations.first(), &error))
            player = std::move(goodvibes);
        break;
    }
    case Peer::Mpv:
    case Peer::Engine: {
        auto mpv = std::make_unique<CommandPlaying>();
        if (mpv->start(QStringLiteral("mpv"),
                       MpvArguments(peer == Peer::Engine) << desktop.stations.first(),
                       desktop.environment, &error))
            player = std::move(mpv);
        break;
    }
    case Peer::QtWindow: {
        auto window = std::make_unique<CommandPlaying>();
        if (window->start(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/bench_peer_qt_window"),
                          {}, desktop.environment, &error))
            player = std::move(window);
        break;
    }
    }
    if (!player) {
        std::fprintf(stderr, "%s: %s\n", NameOf(peer), qPrintable(error));
        return std::nullopt;
    }
    return Measure(*player);
}

void CompareSideBySide(const Desktop& desktop, const std::vector<Peer>& peers)
{
    std::printf("Side by side: each plays %s to the null sink (the Qt window plays nothing); "
                "%d rounds, each player %d s after %d s of warm-up, in turns\n",
                qPrintable(desktop.stations.first()), Rounds, MeasureSeconds, WarmUpSeconds);
    std::map<Peer, std::vector<Figures>> figures;
    for (int round = 0; round < Rounds; ++round) {
        for (int turn = 0; turn < PeerCount; ++turn) {
            const Peer peer = Peers[(round + turn) % PeerCount];
            if (std::find(peers.begin(), peers.end(), peer) == peers.end())
                continue;
            const std::optional<Figures> measured = PlayAndMeasure(desktop, peer);
            if (!measured)
                continue;
            figures[peer].push_back(*measured);
            std::printf("  round %d  %-9s CPU %5.2f ms/s  wake-ups %6.1f/s (main thread "
                        "%5.1f)  peak RSS %6.1f MiB  PSS %6.1f MiB\n",
                        round + 1, NameOf(peer), measured->cpuMs, measured->wakeups,
                        measured->guiWakeups, measured->peakMiB, measured->pssMiB);
            if (peers.size() == 1) {
                QStringList busiest;
                for (const auto& [name, thread] : measured->threads)
                    if (thread.wakeups >= 1)
                        busiest << QStringLiteral("%1 %2/s %3 ms/s")
                                       .arg(name)
                                       .arg(thread.wakeups, 0, 'f', 1)
                                       .arg(thread.cpuMs, 0, 'f', 2);
                std::printf("           by thread: %s\n", qPrintable(busiest.join(", ")));
            }
            std::fflush(stdout);
        }
    }
    const auto median = [&](Peer peer, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : figures[peer])
            values.push_back(f.*field);
        return Median(values);
    };
    std::printf("  medians per second of playing:\n");
    std::printf("  %-30s %10s %10s %10s %10s %10s\n", "", "program", "goodvibes", "mpv", "engine",
                "Qt window");
    const struct {
        const char* what;
        double Figures::*field;
    } rows[] = {{"CPU, ms", &Figures::cpuMs},
                {"wake-ups, all threads", &Figures::wakeups},
                {"wake-ups, main thread", &Figures::guiWakeups},
                {"peak resident memory, MiB", &Figures::peakMiB},
                {"PSS, MiB", &Figures::pssMiB}};
    for (const auto& row : rows)
        std::printf("  %-30s %10.1f %10.1f %10.1f %10.1f %10.1f\n", row.what,
                    median(Peer::Program, row.field), median(Peer::Goodvibes, row.field),
                    median(Peer::Mpv, row.field), median(Peer::Engine, row.field),
                    median(Peer::QtWindow, row.field));
    if (figures[Peer::Goodvibes].empty())
        return;
    const auto ratio = [&](Peer player, double Figures::*field) {
        const double peer = median(Peer::Goodvibes, field);
        return peer > 0 ? median(player, field) / peer : 0;
    };
    std::printf("  the program to goodvibes: CPU %.2f (target at most 0.80), wake-ups %.2f "
                "(target at most 0.80), PSS %.2f (target at most 1.00), peak RSS %.2f\n",
                ratio(Peer::Program, &Figures::cpuMs), ratio(Peer::Program, &Figures::wakeups),
                ratio(Peer::Program, &Figures::pssMiB), ratio(Peer::Program, &Figures::peakMiB));
    for (const Peer part : {Peer::Engine, Peer::QtWindow})
        if (!figures[part].empty())
            std::printf("  the %s alone to goodvibes: CPU %.2f, wake-ups %.2f, PSS %.2f, "
                        "peak RSS %.2f\n",
                        NameOf(part), ratio(part, &Figures::cpuMs), ratio(part, &Figures::wakeups),
                        ratio(part, &Figures::pssMiB), ratio(part, &Figures::peakMiB));
}

// What a listener hears after an action, each judged on windows of the recording.
enum class Heard {
    Quieter,  // a step down of the volume
    Silent,   // nothing
    Sounding, // the station at its level again
    ToneGone, // the tone of the station left is no longer heard
};

constexpr int WindowSamples = MonitorRecording::SampleRate / 100;    // 10 ms
constexpr int ToneWindowSamples = MonitorRecording::SampleRate / 50; // 20 ms, to tell tones apart
constexpr int HopSamples = MonitorRecording::SampleRate / 400;       // 2.5 ms
constexpr int HoldHops = 20;                                         // 50 ms

std::vector<std::int16_t> Samples(const QString& file, double from, double to)
{
    QFile recording(file);
    if (!recording.open(QIODevice::ReadOnly))
        return {};
    const qint64 first = static_cast<qint64>(std::max(0.0, from) * MonitorRecording::SampleRate);
    const qint64 last = static_cast<qint64>(to * MonitorRecording::SampleRate);
    recording.seek(first * 2);
    const QByteArray bytes = recording.read(std::max<qint64>(0, last - first) * 2);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size() / 2));
    std::copy_n(bytes.constData(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
    return samples;
}

double Rms(const std::int16_t* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

// The power at one frequency, through a Hann window: a tone a few bins away
// leaks next to nothing into it.
double TonePower(const std::int16_t* samples, int count, double frequency)
{
    std::vector<std::int16_t> windowed(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        windowed[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            samples[i] * 0.5 * (1 - std::cos(2 * M_PI * i / (count - 1))));
    return GoertzelPower(windowed, MonitorRecording::SampleRate, frequency);
}

class Listener
{
public:
    Listener(MonitorRecording& recording, double levelPlaying)
        : recording_(recording), levelPlaying_(levelPlaying)
    {
    }

    // Milliseconds from the moment the action began to be given, on the
    // recording's clock, until the sound is as heard says and stays so for
    // 50 ms; negative if it never is within two seconds. The time the tool
    // takes to give it, and the recording's own latency (some 20 ms), count
    // against the player.
    double responseTo(const std::function<bool()>& action, Heard heard, double tone = 0)
    {
        const double mark = recording_.seconds();
        const std::vector<std::int16_t> earlier =
            Samples(recording_.file(), mark - 0.6, mark - 0.1);
        if (!action())
            return -1;
        recording_.recordOn(2.0);
        const std::vector<std::int16_t> after = Samples(recording_.file(), mark, mark + 2.0);
        const int windowSize = heard == Heard::ToneGone ? ToneWindowSamples : WindowSamples;
        if (earlier.size() < static_cast<std::size_t>(windowSize) ||
            after.size() < static_cast<std::size_t>(windowSize))
            return -1;
        const auto measure = [&](const std::int16_t* at) {
            return heard == Heard::ToneGone ? TonePower(at, windowSize, tone) : Rms(at, windowSize);
        };
        const double reference =
            heard == Heard::Sounding
                ? levelPlaying_
                : measure(earlier.data() + earlier.size() - static_cast<std::size_t>(windowSize));
        const auto holds = [&](double value) {
            switch (heard) {
            case Heard::Quieter:
                return value <= 0.75 * reference;
            case Heard::Silent:
                return value <= 0.02 * reference;
            case Heard::Sounding:
                return value >= 0.5 * reference;
            case Heard::ToneGone:
                return value <= 0.001 * reference;
            }
            return false;
        };
        const int hops = static_cast<int>((after.size() - windowSize) / HopSamples);
        int heldSince = -1;
        for (int hop = 0; hop < hops; ++hop) {
            if (!holds(measure(after.data() + static_cast<std::size_t>(hop) * HopSamples))) {
                heldSince = -1;
                continue;
            }
            if (heldSince < 0)
                heldSince = hop;
            if (hop - heldSince >= HoldHops)
                return heldSince * HopSamples * 1000.0 / MonitorRecording::SampleRate;
        }
        return -1;
    }

private:
    MonitorRecording& recording_;
    double levelPlaying_;
};

bool WaitForTone(const MonitorRecording& recording, int frequency)
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (recording.holdsTone(frequency))
            return true;
        recording.recordOn(0.1);
    }
    return false;
}

double LevelNow(const MonitorRecording& recording)
{
    const double now = recording.seconds();
    const std::vector<std::int16_t> samples = Samples(recording.file(), now - 0.5, now);
    return samples.empty() ? 0 : Rms(samples.data(), static_cast<int>(samples.size()));
}

// The monitor recording, then the program playing the first station; what
// failed is said under the part's name.
bool StartListening(const Desktop& desktop, MonitorRecording& recording, ProgramPlaying& player,
                    const char* part)
{
    QString error;
    if (recording.start(&error) && player.start(desktop.stations, desktop.environment, &error))
        return true;
    std::fprintf(stderr, "%s: %s\n", part, qPrintable(error));
    return false;
}

struct Limit {
    const char* what;
    double limitMs; // zero: not judged
};

void MeasureResponses(const Desktop& desktop)
{
    std::printf("The program's answers, heard on the null sink's monitor, %d times each\n",
                ResponseRepeats);
    MonitorRecording recording(desktop.session);
    ProgramPlaying player(desktop.session);
    if (!StartListening(desktop, recording, player, "responses"))
        return;
    const QString window = player.program().window();
    const DesktopSession& session = desktop.session;
    // A click on the player's view gives it the keyboard, as the grid had it.
    // The window is active from then on: a key is given at once, by xdotool alone.
    const auto focusPlayer = [&] {
        return session.click(window, {100, 120}) && session.key(window, QStringLiteral("shift"));
    };
    const QProcessEnvironment environment = desktop.environment;
    const auto key = [environment](const char* keys) {
        return [environment, keys] {
            bool ok = false;
            Run(environment, QStringLiteral("xdotool"),
                {QStringLiteral("key"), QLatin1String(keys)}, &ok);
            return ok;
        };
    };
    // A double-click whose second click alone is timed: that one switches.
    const auto switchTo = [&](int row) {
        return [&, row] {
            const QPoint at =
                session.clientGeometry(window).topLeft() + MainWindowShot::rowPoint(row);
            bool ok = false;
            Run(environment, QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")},
                &ok);
            return ok;
        };
    };
    const auto secondClick = [environment] {
        bool ok = false;
        Run(environment, QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")},
            &ok);
        return ok;
    };
    std::map<std::string, std::vector<double>> times;
    const std::vector<Limit> limits{{"volume step", 100}, {"mute", 100},     {"unmute", 100},
                                    {"pause", 100},       {"play", 200},     {"stop", 100},
                                    {"switch", 100},      {"first sound", 0}};
    bool lost = false;
    for (int repeat = 0; repeat < ResponseRepeats && !lost; ++repeat) {
        if (!WaitForTone(recording, FirstTone) || !focusPlayer()) {
            std::fprintf(stderr, "responses: the first station is not heard\n");
            return;
        }
        recording.recordOn(1.5);
        Listener listener(recording, LevelNow(recording));
        const auto note = [&](const char* what, double ms) { times[what].push_back(ms); };
        note("volume step", listener.responseTo(key("Page_Down"), Heard::Quieter));
        key("Page_Up")();
        recording.recordOn(1.0);
        note("mute", listener.responseTo(key("m"), Heard::Silent));
        note("unmute", listener.responseTo(key("m"), Heard::Sounding));
        note("pause", listener.responseTo(key("space"), Heard::Silent));
        note("play", listener.responseTo(key("space"), Heard::Sounding));
        note("stop", listener.responseTo(key("s"), Heard::Silent));
        note("first sound", listener.responseTo(key("space"), Heard::Sounding));
        lost = !WaitForTone(recording, FirstTone);
        if (lost)
            std::fprintf(stderr, "responses: the first station is not heard again after Stop\n");
        recording.recordOn(1.0);
        switchTo(2)();
        note("switch", listener.responseTo(secondClick, Heard::ToneGone, FirstTone));
        if (!lost && !WaitForTone(recording, SecondTone)) {
            std::fprintf(stderr, "responses: the second station is not heard\n");
            lost = true;
        }
        recording.recordOn(1.0);
        switchTo(1)();
        note("switch", listener.responseTo(secondClick, Heard::ToneGone, SecondTone));
    }
    std::printf("  %-12s %10s %10s %10s   %s\n", "", "median", "slowest", "limit", "each, ms");
    for (const Limit& limit : limits) {
        std::vector<double> each = times[limit.what];
        const bool missed = std::any_of(each.begin(), each.end(), [](double t) { return t < 0; });
        const double slowest = each.empty() ? -1 : *std::max_element(each.begin(), each.end());
        QStringList listed;
        for (double t : each)
            listed << (t < 0 ? QStringLiteral("never") : QString::number(t, 'f', 0));
        const QString verdict = limit.limitMs <= 0                    ? QString()
                                : (missed || slowest > limit.limitMs) ? QStringLiteral("OVER")
                                                                      : QStringLiteral("ok");
        std::printf("  %-12s %10.0f %10.0f %10s   %s %s\n", limit.what, Median(each),
                    missed ? -1.0 : slowest,
                    limit.limitMs > 0 ? qPrintable(QString::number(limit.limitMs)) : "-",
                    qPrintable(listed.join(QLatin1Char(' '))), qPrintable(verdict));
    }
}

// A loop of the shell's on each core this process may use, at the priority
// the program has, ended with the scope.
class BusyCores
{
public:
    BusyCores()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
        for (int i = 0; i < count; ++i) {
            loops_.push_back(std::make_unique<QProcess>());
            loops_.back()->start(QStringLiteral("sh"),
                                 {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~BusyCores()
    {
        for (const std::unique_ptr<QProcess>& loop : loops_)
            EndChild(*loop, 2000);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    int count() const { return static_cast<int>(loops_.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

void MeasureGapsUnderLoad(const Desktop& desktop)
{
    MonitorRecording recording(desktop.session);
    ProgramPlaying player(desktop.session);
    if (!StartListening(desktop, recording, player, "gaps"))
        return;
    if (!WaitForTone(recording, FirstTone)) {
        std::fprintf(stderr, "gaps: the station is not heard\n");
        return;
    }
    recording.recordOn(1.0);
    const double level = LevelNow(recording);
    const BusyCores busy;
    const double from = recording.seconds();
    recording.recordOn(LoadedSeconds);
    const std::vector<std::int16_t> samples = Samples(recording.file(), from, from + LoadedSeconds);
    // Silence as Stop is judged: a 10 ms window at 2 % of the level before.
    int gaps = 0;
    int silentHops = 0;
    int longestHops = 0;
    const std::size_t hops =
        samples.size() < WindowSamples ? 0 : (samples.size() - WindowSamples) / HopSamples;
    for (std::size_t hop = 0; hop < hops; ++hop) {
        if (Rms(samples.data() + hop * HopSamples, WindowSamples) > 0.02 * level) {
            silentHops = 0;
            continue;
        }
        if (silentHops++ == 0)
            ++gaps;
        longestHops = std::max(longestHops, silentHops);
    }
    const double heardSeconds = static_cast<double>(samples.size()) / MonitorRecording::SampleRate;
    const double longestMs = longestHops == 0 ? 0
                                              : (WindowSamples + (longestHops - 1) * HopSamples) *
                                                    1000.0 / MonitorRecording::SampleRate;
    std::printf("Gaps in %.1f s of playing, %d cores kept busy at normal priority: %d, the longest "
                "%.1f ms %s\n",
                heardSeconds, busy.count(), gaps, longestMs,
                gaps == 0 && heardSeconds >= LoadedSeconds - 1 ? "ok" : "OVER");
}

// goodvibes is the benchmark's alone: the test command never needs it.
bool HaveGoodvibes()
{
    if (!QStandardPaths::findExecutable(QStringLiteral("goodvibes")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("goodvibes-client")).isEmpty())
        return true;
    if (geteuid() != 0) {
        std::fprintf(stderr, "goodvibes is not installed, and only root may install it\n");
        return false;
    }
    std::printf("Installing goodvibes (apt-get install -y goodvibes)\n");
    std::fflush(stdout);
    QProcess apt;
    apt.setProcessChannelMode(QProcess::ForwardedChannels);
    apt.start(QStringLiteral("apt-get"),
              {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("goodvibes")});
    return apt.waitForFinished(600000) && apt.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // --side-by-side, --responses or --gaps alone, all by default; --program: the
    // program's own figures alone, for a quick look while its settings change.
    // --burst=BYTES: what Icecast sends a listener at once on connecting; the
    // test rig's 8 KiB by default, Icecast's own default is 64 KiB. With less
    // than a second ahead, each player decodes every packet as it arrives.
    std::string only;
    int burstBytes = 8192;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--burst=", 0) == 0)
            burstBytes = std::max(0, std::atoi(word.c_str() + 8));
        else
            only = word;
    }
    std::vector<Peer> peers{Peer::Program};
    if (only == "" || only == "--side-by-side") {
        peers.push_back(Peer::Mpv);
        peers.push_back(Peer::Engine);
        peers.push_back(Peer::QtWindow);
        if (HaveGoodvibes())
            peers.push_back(Peer::Goodvibes);
    }

    IcecastServer icecast;
    QString error;
    icecast.setSound(2, 44100);
    icecast.setBurstBytes(burstBytes);
    std::printf("Icecast sends each listener %d bytes at once on connecting\n", burstBytes);
    if (!icecast.start({{"/peer.mp3", ToneCodec::Mp3, FirstTone, "Benchmark tone", {}, {}},
                        {"/other.mp3", ToneCodec::Mp3, SecondTone, "Other tone", {}, {}}},
                       &error)) {
        std::fprintf(stderr, "Icecast: %s\n", qPrintable(error));
        return 1;
    }
    DesktopSession session;
    SessionBus bus;
    if (!session.start(&error) || !bus.start(session.programEnvironment(), &error)) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(error));
        return 1;
    }
    QProcessEnvironment environment = session.programEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const Desktop desktop{
        session,
        environment,
        {icecast.url(QStringLiteral("/peer.mp3")), icecast.url(QStringLiteral("/other.mp3"))}};

    if (only == "" || only == "--side-by-side" || only == "--program")
        CompareSideBySide(desktop, peers);
    if (only == "" || only == "--responses")
        MeasureResponses(desktop);
    if (only == "" || only == "--gaps")
        MeasureGapsUnderLoad(desktop);
    return 0;
}
