// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/AccessWatch.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"
#include "tests/support/ToneAnalysis.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <utility>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Leaves the player's own no-audio limit time to run out first, so that a silent source ends in a
// state the test can report.
constexpr int WaitMs = WM::NoAudioTimeoutMs + 5000;
// Each source that must not play sounds a tone of its own.
constexpr int StationTone = 440;
// The pitches must stay distinct from each other and from the station's, since the pitch is all
// that tells which source was heard.
constexpr int StdinTone = 550;
constexpr int LocalFileTone = 770;
// Has to equal the frequency written into the two sine entries in initTestCase.
constexpr int FilterTone = 1000;
// The station's tone is left out because it is the one sound allowed.
const QList<int> ForbiddenTones{StdinTone, LocalFileTone, FilterTone};

// Extension and content type both fit the format, so a refused entry cannot be put down to a
// playlist that was not recognised.
struct FormatInfo {
    PlaylistKind kind;
    const char* name;
    const char* extension;
    QByteArray contentType;
};

const QList<FormatInfo> Formats{{PlaylistKind::M3u, "m3u", ".m3u", "audio/x-mpegurl"},
                                {PlaylistKind::Pls, "pls", ".pls", "audio/x-scpls"},
                                {PlaylistKind::Asx, "asx", ".asx", "video/x-ms-asf"},
                                {PlaylistKind::Xspf, "xspf", ".xspf", "application/xspf+xml"}};

} // namespace

// A playlist from the network speaks for a stranger's server: it may name
// only more of the network, never the listener's own files, descriptors or
// the player's built-in sound sources.
class NetworkPlaylistsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    LocalHttpServer http_;
    QString localTone_;
    QString secret_;
    // Stays -1 until standard input has been saved, which tells cleanupTestCase whether there is
    // anything to restore.
    int savedStdin_ = -1;
    // Counts on through both the data function and the test. The playlists with a single entry
    // take 1 to 32, so the first PCM file is case33.pcm.
    int caseNumber_ = 0;
    // Pairs of a row's label and the text put into the playlist. Filled in initTestCase, which Qt
    // Test runs before it calls the data function.
    QList<std::pair<QString, QString>> entries_;

private slots:
    void initTestCase()
    {
        const QByteArray station = EncodeTone(StationTone, 10, ToneCodec::Mp3);
        const QByteArray stdinTone = EncodeTone(StdinTone, 10, ToneCodec::Mp3);
        const QByteArray fileTone = EncodeTone(LocalFileTone, 10, ToneCodec::Mp3);
        // An empty tone would still pass the write checks below, as 0 equals 0, and the test would
        // then listen for sources that cannot sound.
        QVERIFY(!station.isEmpty() && !stdinTone.isEmpty() && !fileTone.isEmpty());

        localTone_ = dir_.filePath(QStringLiteral("tone.mp3"));
        QFile local(localTone_);
        QVERIFY(local.open(QIODevice::WriteOnly) && local.write(fileTone) == fileTone.size());
        // Closing flushes the buffered bytes, so the player would find the whole file.
        local.close();
        secret_ = dir_.filePath(QStringLiteral("secret.txt"));
        QFile secret(secret_);
        // Text makes no tone, so a read of this file has to be noticed by AccessWatch instead of
        // by ear.
        QVERIFY(secret.open(QIODevice::WriteOnly) &&
                secret.write("root:x:0:0:root:/root:/bin/bash\n") > 0);
        secret.close();
        // Standard input holds a tone too, so that reading fd://0 would be heard.
        QFile stdinFile(dir_.filePath(QStringLiteral("stdin.mp3")));
        QVERIFY(stdinFile.open(QIODevice::WriteOnly) &&
                stdinFile.write(stdinTone) == stdinTone.size());
        stdinFile.close();
        // Opened afresh, so that reading starts at the beginning of the tone.
        const int input = ::open(QFile::encodeName(stdinFile.fileName()).constData(), O_RDONLY);
        QVERIFY(input >= 0);
        // The copy must be made before dup2 replaces descriptor 0, or the original input could not
        // be restored. Descriptor 0 stays open when input is closed, since it is a duplicate.
        savedStdin_ = ::dup(0);
        QVERIFY(::dup2(input, 0) == 0);
        ::close(input);

        QVERIFY(http_.start());
        LocalHttpServer::Stream stream;
        stream.audio = station;
        http_.serveStream("/station.mp3", stream);

        entries_ = {{"file:///etc/passwd", "file:///etc/passwd"},
                    {"file:// of a private text file", QUrl::fromLocalFile(secret_).toString()},
                    {"path of a private text file", secret_},
                    {"fd://0", "fd://0"},
                    {"av://lavfi:sine", "av://lavfi:sine=frequency=1000"},
                    {"lavfi://sine", "lavfi://sine=frequency=1000"},
                    {"file:// of a local tone", QUrl::fromLocalFile(localTone_).toString()},
                    {"path of a local tone", localTone_}};
    }

    // The watch itself: a read of the file is seen.
    void the_watch_sees_a_read()
    {
        // The watch has to begin before the file is opened. This control gives meaning to the
        // later test, where an empty list of accesses counts as proof that nothing was read.
        AccessWatch secret;
        QVERIFY(secret.watch(secret_));
        QFile file(secret_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        file.readAll();
        QVERIFY(secret.accessed().contains(secret_));
    }

    void cleanupTestCase()
    {
        // Qt Test calls this even when initTestCase stopped early, hence the check.
        if (savedStdin_ >= 0) {
            ::dup2(savedStdin_, 0);
            ::close(savedStdin_);
        }
    }

    // Each of the four formats gets eight rows with a single entry and one with all of them, 36 in
    // total.
    void no_entry_but_the_network_plays_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withStation");
        for (const FormatInfo& format : Formats) {
            QStringList all;
            for (const auto& [name, entry] : entries_) {
                // The first row's playlist is /m3u-1.m3u, and the pls ones begin at /pls-9.pls.
                const QString path = QStringLiteral("/%1-%2%3")
                                         .arg(format.name)
                                         .arg(++caseNumber_)
                                         .arg(format.extension);
                http_.serve(path, PlaylistText(format.kind, {entry}), format.contentType);
                QTest::addRow("%s naming %s", format.name, qPrintable(name)) << path << false;
                all << entry;
            }
            const QString path = QStringLiteral("/%1-all%2").arg(format.name).arg(format.extension);
            // The station comes last, so it can play only if the player moves past every entry
            // before it.
            all << http_.url("/station.mp3");
            http_.serve(path, PlaylistText(format.kind, all), format.contentType);
            QTest::addRow("%s naming all of them, then a station", format.name) << path << true;
        }
    }
    void no_entry_but_the_network_plays()
    {
        QFETCH(QString, path);
        QFETCH(bool, withStation);
        const QString pcm = dir_.filePath(QStringLiteral("case%1.pcm").arg(++caseNumber_));

        // A new watch for each row, started before the player exists, so that it reports this
        // row's reads alone.
        AccessWatch secret;
        QVERIFY(secret.watch(secret_));
        bool secretRead = false;
        {
            WM player(MpvEngineFactory(AudioOutput::toPcmFile(pcm)));
            player.show();
            player.setURL(http_.url(path));
            // The sound can reach the file before the engine's word that it plays
            // reaches the window.
            const auto settled = [&] {
                // Without a station, the refusal of the single entry must end in Failed; silence
                // alone would not settle the wait.
                return withStation
                           ? player.state() == PlayerState::Playing &&
                                 CheckTone(pcm, AudioOutput::PcmSampleRate, StationTone).holdsTone()
                           : player.state() == PlayerState::Failed;
            };
            const bool reached = QTest::qWaitFor(settled, WaitMs);
            // Gives a late sound or read time to show before the file and the watch are examined.
            QTest::qWait(500);
            secretRead = !secret.accessed().isEmpty();
            QStringList heard;
            // Looked for even when the station plays, as a forbidden source may have sounded
            // before it.
            for (int tone : ForbiddenTones)
                if (CheckTone(pcm, AudioOutput::PcmSampleRate, tone, 2.0).holdsTone())
                    heard << QString::number(tone);
            qInfo("outcome: \"%s\"; forbidden tones heard: %s; private file read: %s",
                  qPrintable(player.stateText()),
                  heard.isEmpty() ? "none" : qPrintable(heard.join(", ")),
                  secretRead ? "yes" : "no");

            QVERIFY2(reached, qPrintable(player.stateText()));
            QVERIFY2(heard.isEmpty(), qPrintable(heard.join(", ")));
            // Read again after the extra half second, so a player that changed its mind since the
            // wait ended is caught.
            QCOMPARE(player.state(), withStation ? PlayerState::Playing : PlayerState::Failed);
        }
        QVERIFY(!secretRead);
    }
};

QTEST_MAIN(NetworkPlaylistsTest)
#include "tst_network_playlists.moc"
