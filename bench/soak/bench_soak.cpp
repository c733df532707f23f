// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// Soak benchmark: a local server offers a 320 kb/s MP3 stream at ten times real
// time, as a server with a large burst or an on-demand file does. The program
// (installed, its real window on Xvfb, sound to a PulseAudio null sink) plays it
// for MINUTES minutes (default 6), and beside it the mpv command with mpv's
// default options plays the same stream. Every 30 s each one's resident memory
// is printed, with the bytes the server has sent it against the bytes played.
//   bench_soak [MINUTES]
#include "bench/playback/DesktopProgram.h"
#include "tests/support/FloodServer.h"

#include <QCoreApplication>
#include <QProcess>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace ambrelle;
using namespace ambrelle::bench;
using namespace ambrelle::testing;

namespace {

constexpr int Kbps = 320;
constexpr qint64 PlayedPerSecond = Kbps * 1000 / 8;
constexpr qint64 OfferedPerSecond = 10 * PlayedPerSecond;
constexpr int ReportSeconds = 30;
// Memory is judged from this point on, once caches and buffers have filled.
constexpr int SettledSeconds = 60;
constexpr double MostGrowthMiB = 5;
constexpr double MostPulledPerPlayed = 1.5;

struct Listener {
    Listener(const char* name, QString path) : name(name), path(std::move(path)) {}

    const char* name;
    QString path;
    qint64 pid = 0;
    QElapsedTimer since; // since the server took its connection
    double settledMiB = -1;
    double furthestMiB = 0; // the largest distance from the settled figure
    double ratio = 0;
};

void Report(const FloodServer& server, Listener& listener, int second)
{
    const ProcessFigures figures = ReadProcess(listener.pid);
    const qint64 sent = server.bytesSent(listener.path);
    const qint64 played =
        listener.since.isValid() ? listener.since.elapsed() * PlayedPerSecond / 1000 : 0;
    listener.ratio = played > 0 ? double(sent) / played : 0;
    if (second >= SettledSeconds) {
        if (listener.settledMiB < 0)
            listener.settledMiB = figures.residentMiB;
        listener.furthestMiB =
            std::max(listener.furthestMiB, std::abs(figures.residentMiB - listener.settledMiB));
    }
    std::printf("  %4d s  %-8s resident %7.1f MiB   sent %8.1f MiB   played %7.1f MiB   "
                "sent/played %5.2f\n",
                second, listener.name, figures.residentMiB, sent / MiB, played / MiB,
                listener.ratio);
}

void Verdict(const Listener& listener)
{
    std::printf(
        "  %-8s resident memory after %d s within %.1f MiB of its value then (target %.0f); "
        "sent/played %.2f (target at most %.1f)\n",
        listener.name, SettledSeconds, listener.furthestMiB, MostGrowthMiB, listener.ratio,
        MostPulledPerPlayed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 6;
    const int seconds = static_cast<int>(minutes * 60);
    if (seconds < ReportSeconds) {
        std::fprintf(stderr, "usage: bench_soak [MINUTES, at least 0.5]\n");
        return 2;
    }

    DesktopSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "desktop: %s\n", qPrintable(error));
        return 1;
    }
    FloodServer server(EncodeMp3Tone(440, 60, Kbps), OfferedPerSecond);
    if (!server.start()) {
        std::fprintf(stderr, "no stream server\n");
        return 1;
    }
    Listener program{"program", QStringLiteral("/program.mp3")};
    Listener mpv{"mpv", QStringLiteral("/mpv.mp3")};

    DesktopProgram desktopProgram(session);
    if (!desktopProgram.start(server.url(program.path), &error) || !desktopProgram.play()) {
        std::fprintf(stderr, "program: %s\n", qPrintable(error));
        return 1;
    }
    program.pid = desktopProgram.pid();
    QProcess mpvProcess;
    mpvProcess.setProcessEnvironment(session.programEnvironment());
    mpvProcess.setStandardOutputFile(QProcess::nullDevice());
    mpvProcess.setStandardErrorFile(QProcess::nullDevice());
    mpvProcess.start(QStringLiteral("mpv"),
                     {"--no-config", "--no-video", "--really-quiet", server.url(mpv.path)});
    if (!mpvProcess.waitForStarted()) {
        std::fprintf(stderr, "mpv did not start\n");
        return 1;
    }
    mpv.pid = mpvProcess.processId();

    std::printf("A %d kb/s MP3 stream offered at %lld kB/s, played for %.1f min\n", Kbps,
                static_cast<long long>(OfferedPerSecond / 1000), minutes);
    std::printf("  mpv command: mpv --no-config --no-video --really-quiet %s\n",
                qPrintable(server.url(mpv.path)));
    QElapsedTimer clock;
    clock.start();
    int nextReport = ReportSeconds;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        Wait(100);
        for (Listener* listener : {&program, &mpv})
            if (!listener->since.isValid() && server.connections(listener->path) > 0)
                listener->since.start();
        if (clock.elapsed() >= qint64(nextReport) * 1000) {
            Report(server, program, nextReport);
            Report(server, mpv, nextReport);
            std::fflush(stdout);
            nextReport += ReportSeconds;
        }
    }
    std::printf("Targets (for the program; mpv's figures beside)\n");
    Verdict(program);
    Verdict(mpv);
    ::kill(static_cast<pid_t>(mpv.pid), SIGTERM);
    mpvProcess.waitForFinished(5000);
    return 0;
}
