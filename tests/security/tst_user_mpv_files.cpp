// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/AccessWatch.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ToneAnalysis.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Fills a home folder with mpv files that would silence, redirect or end playback, plays a tone
// with that home in force, and checks that the files were neither read nor obeyed. All the work
// happens once in initTestCase(), in a fixed order: write the files, watch them, point the
// environment at them, prove the watch, then play. The findings are kept in accessed_, tone_ and
// played_, and the rows only examine those, one path each.
constexpr int Tone = 440;
constexpr int WaitMs = 15000;

// Creates the missing folders first and replaces an existing file. The result of mkpath() needs no
// check of its own, since opening the file fails when its folder is missing; a short write also
// returns false.
bool Write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// A user's own mpv set-up must not reach the player: not its settings, not its
// key bindings, not its scripts.
class UserMpvFilesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home_;
    QTemporaryDir work_;
    LocalHttpServer http_;
    AccessWatch watch_;
    QSet<QString> accessed_;
    bool tone_ = false;
    bool played_ = false;

    QString inHome(const QString& path) const { return home_.filePath(path); }
    // This file and other.pcm lie in work_, outside the watched home, so creating them does not
    // count as an access there.
    QString marker() const { return work_.filePath(QStringLiteral("script-ran")); }
    QString otherPcm() const { return work_.filePath(QStringLiteral("other.pcm")); }

private slots:
    void initTestCase()
    {
        // The Lua code writes its mark as soon as it is loaded, with no key or event needed.
        const QByteArray script = "local f = io.open('" + QFile::encodeName(marker()) +
                                  "', 'w')\n"
                                  "f:write('ran')\nf:close()\n";
        // Each setting leaves a trace of its own: the first two silence the tone, the third sends
        // it to other.pcm, and the last names the script by its path, apart from the scripts
        // folder being searched.
        const QByteArray settings =
            "mute=yes\naf=lavfi=[volume=0]\nao-pcm-file=" + QFile::encodeName(otherPcm()) +
            "\nscript=" + QFile::encodeName(inHome(".config/mpv/scripts/marker.lua")) + "\n";
        for (const QString& folder : {QStringLiteral(".config/mpv"), QStringLiteral(".mpv")}) {
            QVERIFY(Write(inHome(folder + "/mpv.conf"), settings));
            QVERIFY(Write(inHome(folder + "/config"), settings));
            // No key is pressed in this test, so this file can give itself away only by being
            // read.
            QVERIFY(Write(inHome(folder + "/input.conf"), "q quit\nSPACE quit\n"));
            QVERIFY(Write(inHome(folder + "/scripts/marker.lua"), script));
            // Watching begins after the files are written, and the scripts folder is registered
            // separately from its parent.
            QVERIFY(watch_.watch(inHome(folder)));
            QVERIFY(watch_.watch(inHome(folder + "/scripts")));
        }
        qputenv("HOME", QFile::encodeName(home_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(inHome(".config")));
        // mpv prefers MPV_HOME to the other places, so a value inherited from the caller would
        // lead it away from the files planted here.
        qunsetenv("MPV_HOME");

        // The watch itself: a read of the file is seen.
        {
            QFile file(inHome(".config/mpv/mpv.conf"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            file.readAll();
        }
        QVERIFY(watch_.accessed().contains(inHome(".config/mpv/mpv.conf")));
        // The test's own read would otherwise stay in the record and fail the mpv.conf row.
        watch_.forget();

        const QByteArray audio = EncodeTone(Tone, 10, ToneCodec::Mp3);
        QVERIFY(!audio.isEmpty());
        QVERIFY(http_.start());
        LocalHttpServer::Stream stream;
        stream.audio = audio;
        http_.serveStream("/tone.mp3", stream);

        const QString pcm = work_.filePath(QStringLiteral("player.pcm"));
        {
            WM player(MpvEngineFactory(AudioOutput::toPcmFile(pcm)));
            player.show();
            // Connected before setURL(), so the signal cannot come unheard.
            connect(&player, &WM::audioStarted, this, [this] { played_ = true; });
            player.setURL(http_.url("/tone.mp3"));
            // The sound may reach the file before the player has said that it started.
            tone_ = QTest::qWaitFor(
                [&] { return CheckTone(pcm, AudioOutput::PcmSampleRate, Tone).holdsTone(); },
                WaitMs);
            // Returns at once if the signal came during the wait for the tone; otherwise it gets a
            // full WaitMs of its own.
            played_ = QTest::qWaitFor([this] { return played_; }, WaitMs);
            qInfo("player: \"%s\"", qPrintable(player.stateText()));
        }
        // Taken after the window is destroyed, so that reads made while shutting down are
        // included.
        accessed_ = watch_.accessed();
        qInfo("files of the user's read: %s",
              accessed_.isEmpty()
                  ? "none"
                  : qPrintable(QStringList(accessed_.begin(), accessed_.end()).join(", ")));
    }

    // Paths are relative to the home folder and compared as exact strings, so the closing slash of
    // the two folder rows is part of what is looked for.
    void the_users_files_have_no_effect_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("mpv.conf: mute, a silencing filter, another pcm file, a script")
            << ".config/mpv/mpv.conf";
        QTest::newRow("input.conf: keys that quit") << ".config/mpv/input.conf";
        QTest::newRow("scripts/marker.lua: writes a marker") << ".config/mpv/scripts/marker.lua";
        QTest::newRow("the folder ~/.config/mpv itself") << ".config/mpv/";
        QTest::newRow("the folder ~/.config/mpv/scripts itself") << ".config/mpv/scripts/";
        QTest::newRow("old-style ~/.mpv/config") << ".mpv/config";
        QTest::newRow("old-style ~/.mpv/mpv.conf") << ".mpv/mpv.conf";
        QTest::newRow("old-style ~/.mpv/input.conf") << ".mpv/input.conf";
        QTest::newRow("old-style ~/.mpv/scripts/marker.lua") << ".mpv/scripts/marker.lua";
    }
    // Plays nothing itself: one path is looked up in the recorded accesses, then the same checks
    // on the outcome are repeated for each row.
    void the_users_files_have_no_effect()
    {
        QFETCH(QString, path);
        QVERIFY2(!accessed_.contains(inHome(path)), qPrintable(inHome(path)));
        // What the files would have done, had any been read.
        QVERIFY(played_);
        QVERIFY2(tone_, "the tone was silenced or went elsewhere");
        QVERIFY(!QFile::exists(otherPcm()));
        QVERIFY(!QFile::exists(marker()));
    }
};

QTEST_MAIN(UserMpvFilesTest)
#include "tst_user_mpv_files.moc"
