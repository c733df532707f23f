// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvOptions.h"

#include <mpv/client.h>

#include <QSet>
#include <QTest>

#include <clocale>
#include <memory>

using namespace ambrelle;

namespace {

// Each option as "name=value", with a "!" after the ones the player may not run
// without; in the order mpv is told them.
QStringList Lines(const std::vector<MpvOption>& options)
{
    // The loop keeps mpv's order and folds name, value and the required mark into one string, so a
    // single list comparison checks all of them. An option "vo" with the value "libmpv" that is
    // required becomes "vo=libmpv !".
    QStringList lines;
    for (const MpvOption& option : options)
        lines << QString::fromStdString(option.name + "=" + option.value +
                                        (option.required ? " !" : ""));
    return lines;
}

// What every engine is told first, whatever it plays to and whomever it trusts:
// the user's mpv set-up, external programs and mpv's own window stay out.
const QStringList Sealed{
    "config=no !",
    "load-scripts=no !",
    "ytdl=no !",
    "input-default-bindings=no !",
    "input-vo-keyboard=no !",
    "terminal=no !",
    "load-unsafe-playlists=no !",
    "tls-verify=yes !",
    "idle=yes !",
    "vo=libmpv !",
    "osc=no",
    "load-stats-overlay=no",
    "load-osd-console=no",
    "load-auto-profiles=no",
    "audio-display=no",
    "vid=no",
    "hwdec=no",
    "osd-level=0",
    "stream-lavf-o=reconnect_on_network_error=1,reconnect_delay_max=2",
    "network-timeout=10",
};

// One number of seconds goes into two options, and of those two just the first is required.
// BufferLines(2, 65536, 0) starts with "cache-secs=2 !" and "demuxer-readahead-secs=2". The byte
// counts are qint64 so that sizes past 32 bits print whole.
QStringList BufferLines(int seconds, qint64 ahead, qint64 behind)
{
    return {QStringLiteral("cache-secs=%1 !").arg(seconds),
            QStringLiteral("demuxer-readahead-secs=%1").arg(seconds),
            QStringLiteral("demuxer-max-bytes=%1 !").arg(ahead),
            QStringLiteral("demuxer-max-back-bytes=%1 !").arg(behind),
            QStringLiteral("demuxer-donate-buffer=no")};
}

// The lines expected for a plain StreamBuffer{}: 10 seconds, 4194304 bytes ahead and 262144
// behind. They are spelled out here and not read from StreamBuffer, so a change of its defaults
// fails the rows that rely on them.
const QStringList DefaultBuffer = BufferLines(10, 4 * 1024 * 1024, 256 * 1024);

// The sound server's buffer, long enough that it seldom wakes, and mpv's own,
// short enough that the two hold less than a server sends ahead.
const QStringList SystemOutput{"pulse-buffer=400", "audio-buffer=0.02"};

// The path goes in as it is, with no quotes or escapes, so a space or a comma in it is expected to
// reach the option unchanged.
QStringList PcmLines(const QString& file)
{
    return {"ao=pcm !",           "ao-pcm-file=" + file + " !", "ao-pcm-waveheader=no !",
            "audio-format=s16 !", "audio-channels=mono !",      "audio-samplerate=48000 !"};
}

// A handle of the mpv this program runs with, gone at the end of the scope.
using MpvHandle = std::unique_ptr<mpv_handle, decltype(&mpv_terminate_destroy)>;

// Takes its numbers in the same order as BufferLines, so a row can give both the same three.
StreamBuffer Buffer(int seconds, qint64 ahead, qint64 behind)
{
    StreamBuffer buffer;
    buffer.aheadSeconds = seconds;
    buffer.aheadBytes = ahead;
    buffer.behindBytes = behind;
    return buffer;
}

} // namespace

// Test columns hold values by their meta-type. The macro specialises a Qt template, so it stands
// outside the namespaces and spells each type in full.
Q_DECLARE_METATYPE(ambrelle::AudioOutput)
Q_DECLARE_METATYPE(ambrelle::NetworkTrust)
Q_DECLARE_METATYPE(ambrelle::StreamBuffer)

class MpvOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void options_follow_output_trust_and_buffer_data()
    {
        QTest::addColumn<AudioOutput>("output");
        QTest::addColumn<NetworkTrust>("trust");
        QTest::addColumn<StreamBuffer>("buffer");
        QTest::addColumn<QStringList>("options");

        const QString pem = QStringLiteral("/tmp/Zertifikate für Tests/ca, local.pem");
        QTest::newRow("system output, system's store")
            << AudioOutput::system() << NetworkTrust::system() << StreamBuffer{}
            << Sealed + DefaultBuffer + SystemOutput;
        QTest::newRow("system output, own authorities")
            << AudioOutput::system() << NetworkTrust::authoritiesIn(pem) << StreamBuffer{}
            << Sealed + DefaultBuffer + QStringList{"tls-ca-file=" + pem + " !"} + SystemOutput;
        QTest::newRow("PCM file, system's store")
            << AudioOutput::toPcmFile("/tmp/sound.raw") << NetworkTrust::system() << StreamBuffer{}
            << Sealed + DefaultBuffer + PcmLines("/tmp/sound.raw");
        QTest::newRow("PCM file with a space and a comma, own authorities")
            << AudioOutput::toPcmFile("/tmp/a b,c/écoute.raw") << NetworkTrust::authoritiesIn(pem)
            << StreamBuffer{}
            << Sealed + DefaultBuffer + QStringList{"tls-ca-file=" + pem + " !"} +
                   PcmLines("/tmp/a b,c/écoute.raw");
        QTest::newRow("discarded, system's store")
            << AudioOutput::discard() << NetworkTrust::system() << StreamBuffer{}
            << Sealed + DefaultBuffer + QStringList{"ao=null !"};
        QTest::newRow("discarded, own authorities")
            << AudioOutput::discard() << NetworkTrust::authoritiesIn("/tmp/ca.pem")
            << StreamBuffer{}
            << Sealed + DefaultBuffer + QStringList{"tls-ca-file=/tmp/ca.pem !", "ao=null !"};
        QTest::newRow("short buffer, nothing kept behind")
            << AudioOutput::discard() << NetworkTrust::system() << Buffer(2, 65536, 0)
            << Sealed + BufferLines(2, 65536, 0) + QStringList{"ao=null !"};
        // A byte count past 32 bits must reach mpv whole.
        QTest::newRow("buffer of 8 GiB")
            << AudioOutput::system() << NetworkTrust::system()
            << Buffer(3600, qint64{8} << 30, qint64{5} << 30)
            << Sealed + BufferLines(3600, qint64{8} << 30, qint64{5} << 30) + SystemOutput;
    }
    void options_follow_output_trust_and_buffer()
    {
        QFETCH(AudioOutput, output);
        QFETCH(NetworkTrust, trust);
        QFETCH(StreamBuffer, buffer);
        QFETCH(QStringList, options);

        const std::vector<MpvOption> told = MpvOptions(output, trust, buffer);
        QCOMPARE(Lines(told), options);

        // A second option of one name would take the place of the first in mpv.
        QSet<QString> names;
        for (const MpvOption& option : told) {
            const QString name = QString::fromStdString(option.name);
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
        }
    }

    // The list read by the mpv this program is built with: a name it does not
    // know or a value it refuses fails here, not on a listener's machine, where
    // an option that is not required is passed over without a word.
    void mpv_takes_every_option_data() { options_follow_output_trust_and_buffer_data(); }
    void mpv_takes_every_option()
    {
        QFETCH(AudioOutput, output);
        QFETCH(NetworkTrust, trust);
        QFETCH(StreamBuffer, buffer);

        // mpv refuses to be created unless numbers are read with a point.
        std::setlocale(LC_NUMERIC, "C");
        MpvHandle handle(mpv_create(), mpv_terminate_destroy);
        QVERIFY(handle);
        for (const MpvOption& option : MpvOptions(output, trust, buffer)) {
            const int status =
                mpv_set_option_string(handle.get(), option.name.c_str(), option.value.c_str());
            QVERIFY2(status >= 0,
                     qPrintable(QString::fromStdString(option.name + "=" + option.value + ": ") +
                                QString::fromUtf8(mpv_error_string(status))));
        }
        // Some values are only checked against each other when mpv starts.
        QCOMPARE(mpv_initialize(handle.get()), 0);
    }
};

// Runs without a display, as nothing here needs a window.
QTEST_GUILESS_MAIN(MpvOptionsTest)
#include "tst_mpv_options.moc"
