// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/IcecastServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace ambrelle::testing;

namespace {

constexpr int Tone = 440;
constexpr int PlayTimeoutMs = 20000;

// One stream of the sound server, as pactl lists it.
struct ServerStream {
    int index = -1;
    int volumePercent = -1;
    bool muted = false;
};

// The recording's level over a stretch, as the root of its mean square.
double Level(const QString& file, double from, double to)
{
    QFile recording(file);
    if (!recording.open(QIODevice::ReadOnly))
        return 0;
    const auto first = static_cast<qint64>(from * MonitorRecording::SampleRate);
    const auto last = static_cast<qint64>(to * MonitorRecording::SampleRate);
    recording.seek(first * 2);
    const QByteArray bytes = recording.read((last - first) * 2);
    const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count ? std::sqrt(sum / count) : 0;
}

} // namespace

// The program's volume is applied to its stream on the sound server, where it
// acts at once. A server that keeps what a mixer last set for a program's
// stream (PulseAudio's stream-restore) gives a new stream that volume; the
// program keeps nothing between runs, so it starts at half volume and not
// muted all the same, and not louder for a moment first.
class ProgramVolumeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAtHalfVolumeUnmutedWhateverTheServerRemembers();

private:
    QByteArray pactl(const QStringList& arguments) const;
    // The one stream playing to the null sink; none while nothing plays.
    ServerStream playingStream() const;
    // Starts the program and plays its station until the tone is heard.
    bool play(InstalledProgram& program, double* heardFrom);
    // From its first sound on, the station is never louder than where it
    // settles: the volume reaches the server's stream before it plays, or
    // with its first sound.
    bool startsNoLouderThanItPlays(double asked) const;

    DesktopSession session_;
    IcecastServer icecast_;
    std::unique_ptr<MonitorRecording> recording_;
};

void ProgramVolumeTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    ToneStream tone;
    tone.mount = QStringLiteral("/tone.mp3");
    tone.frequency = Tone;
    QVERIFY2(icecast_.start({tone}, &error), qPrintable(error));
    // What a desktop's sound server has: it remembers each program's stream.
    pactl({QStringLiteral("load-module"), QStringLiteral("module-stream-restore")});
    QVERIFY2(pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                 .contains("module-stream-restore"),
             "the sound server has no stream-restore");
    recording_ = std::make_unique<MonitorRecording>(session_);
    QVERIFY2(recording_->start(&error), qPrintable(error));
}

QByteArray ProgramVolumeTest::pactl(const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(session_.programEnvironment());
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

ServerStream ProgramVolumeTest::playingStream() const
{
    // pactl's own words, whatever the user's language.
    QProcess process;
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    process.waitForFinished(10000);
    const QString listing = QString::fromUtf8(process.readAllStandardOutput());
    ServerStream stream;
    const QRegularExpressionMatch index =
        QRegularExpression(QStringLiteral("Sink Input #(\\d+)")).match(listing);
    const QRegularExpressionMatch volume =
        QRegularExpression(QStringLiteral("\\n\\s*Volume:[^/]*/\\s*(\\d+)%")).match(listing);
    const QRegularExpressionMatch mute =
        QRegularExpression(QStringLiteral("\\n\\s*Mute: (yes|no)")).match(listing);
    if (!index.hasMatch() || !volume.hasMatch() || !mute.hasMatch())
        return stream;
    stream.index = index.captured(1).toInt();
    stream.volumePercent = volume.captured(1).toInt();
    stream.muted = mute.captured(1) == QLatin1String("yes");
    return stream;
}

bool ProgramVolumeTest::play(InstalledProgram& program, double* heardFrom)
{
    QString error;
    const QString window = StartProgramWithStationsDrawn(
        program, session_,
        "Tone'#^#'Here'#^#'Music'#^#'RD'#^#'" + icecast_.url(QStringLiteral("/tone.mp3")).toUtf8(),
        session_.programEnvironment(), &error);
    if (window.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    const double asked = recording_->seconds();
    if (!session_.click(window, MainWindowShot::rowPoint(1), 2) ||
        !QTest::qWaitFor([&] { return recording_->holdsTone(Tone); }, PlayTimeoutMs))
        return false;
    *heardFrom = asked;
    return true;
}

void ProgramVolumeTest::startsAtHalfVolumeUnmutedWhateverTheServerRemembers()
{
    {
        InstalledProgram earlier;
        // A stream the server has never seen starts at the server's full volume.
        double asked = 0;
        QVERIFY(play(earlier, &asked));
        QVERIFY(startsNoLouderThanItPlays(asked));
        ServerStream stream;
        QVERIFY(QTest::qWaitFor(
            [&] {
                stream = playingStream();
                return stream.index >= 0;
            },
            PlayTimeoutMs));
        // As the desktop's mixer sets it; the server keeps it for the next run.
        pactl({QStringLiteral("set-sink-input-volume"), QString::number(stream.index),
               QStringLiteral("20%")});
        pactl({QStringLiteral("set-sink-input-mute"), QString::number(stream.index),
               QStringLiteral("1")});
        QVERIFY(QTest::qWaitFor([&] { return playingStream().muted; }, PlayTimeoutMs));
    }
    QVERIFY(QTest::qWaitFor([&] { return playingStream().index < 0; }, PlayTimeoutMs));
    QVERIFY(recording_->recordOn(0.5));

    InstalledProgram program;
    double asked = 0;
    QVERIFY2(play(program, &asked), "the station is not heard: the remembered mute holds");
    QVERIFY(QTest::qWaitFor(
        [&] {
            const ServerStream stream = playingStream();
            return stream.volumePercent == 50 && !stream.muted;
        },
        PlayTimeoutMs));

    QVERIFY(startsNoLouderThanItPlays(asked));
}

bool ProgramVolumeTest::startsNoLouderThanItPlays(double asked) const
{
    if (!recording_->recordOn(1.5))
        return false;
    const double end = recording_->seconds();
    const double settled = Level(recording_->file(), end - 1.0, end);
    double start = asked;
    while (start < end && Level(recording_->file(), start, start + 0.01) < 0.1 * settled)
        start += 0.0025;
    double loudest = 0;
    for (double at = start; at < start + 0.3; at += 0.01)
        loudest = std::max(loudest, Level(recording_->file(), at, at + 0.01));
    if (start < end - 1.0 && loudest <= 1.25 * settled)
        return true;
    qWarning("first sound %.0f at %.2f s, settled at %.0f", loudest, start - asked, settled);
    return false;
}

QTEST_MAIN(ProgramVolumeTest)
#include "tst_e2e_volume.moc"
