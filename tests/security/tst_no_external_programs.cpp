// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"
#include "tests/support/ProcessWatch.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int WaitMs = WM::NoAudioTimeoutMs + 5000;
// Long enough for a helper launched on the way out to have shown itself.
constexpr int AfterMs = 1500;

// Each name here gets a script, a marker and a check, so a helper added to the list is covered by
// all three.
const QStringList Helpers{QStringLiteral("yt-dlp"), QStringLiteral("youtube-dl")};

} // namespace

// mpv left to itself hands an address it cannot open to yt-dlp, and opens
// ytdl:// addresses with it. None of that may happen in the player.
class NoExternalProgramsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;
    LocalHttpServer http_;

    // For yt-dlp this is yt-dlp.ran in the temporary folder, beside bin and not in it. The script
    // has the same path written into its text, so both sides agree on it.
    QString marker(const QString& helper) const
    {
        return dir_.filePath(helper + QStringLiteral(".ran"));
    }
    QStringList markers() const
    {
        QStringList found;
        for (const QString& helper : Helpers)
            if (QFile::exists(marker(helper)))
                found << helper;
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("yt-dlp")).isEmpty(),
                 "yt-dlp must be installed for this test to mean anything");
        // Stand-ins that leave a mark and then run the real program, ahead on PATH.
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("bin")));
        for (const QString& helper : Helpers) {
            const QString real = QStandardPaths::findExecutable(helper);
            QFile script(dir_.filePath(QStringLiteral("bin/") + helper));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n%2\n")
                             .arg(marker(helper),
                                  real.isEmpty() ? QStringLiteral("exit 1")
                                                 : QStringLiteral("exec '%1' \"$@\"").arg(real))
                             .toUtf8());
            script.close();
            // Without the execute bit a PATH search passes over the script, and the real program
            // would run with no mark left.
            QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        }
        qputenv("PATH", dir_.filePath(QStringLiteral("bin")).toLocal8Bit() + ':' + qgetenv("PATH"));

        QVERIFY(http_.start());
        http_.serve("/page.html", "<html><body><video src=\"clip.mp4\"></video></body></html>",
                    "text/html");
        http_.serve("/ytdl.m3u", "ytdl://www.example.com/watch?v=radio\n", "audio/x-mpegurl");
        http_.serve("/ytdl.pls",
                    PlaylistText(PlaylistKind::Pls, {"ytdl://www.example.com/watch?v=radio"}),
                    "audio/x-scpls");
        http_.serve("/ytdl.asx", PlaylistText(PlaylistKind::Asx, {"ytdl://www.example.com/r"}),
                    "video/x-ms-asf");
        http_.serve("/ytdl.xspf", PlaylistText(PlaylistKind::Xspf, {"ytdl://www.example.com/r"}),
                    "application/xspf+xml");
    }

    // The watch itself: a child of the test's own is seen, so that silence below means something.
    void the_watch_sees_a_child()
    {
        // The watch exists before the child does, so the child counts as newly started.
        ProcessWatch watch;
        QProcess child;
        // It runs until seen, however busy the machine, and is ended then.
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!watch.started.isEmpty(), WaitMs);
        QVERIFY2(watch.started.first().contains(QLatin1String("sleep")),
                 qPrintable(watch.started.join('\n')));
        child.kill();
        QVERIFY(child.waitForFinished());
    }

    void playback_starts_no_process_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("failing address (404)") << http_.url("/gone.mp3");
        QTest::newRow("web page") << http_.url("/page.html");
        QTest::newRow("nothing listening") << QStringLiteral("http://127.0.0.1:9/radio.mp3");
        QTest::newRow("ytdl:// address") << QStringLiteral("ytdl://www.example.com/watch?v=radio");
        QTest::newRow("m3u naming ytdl://") << http_.url("/ytdl.m3u");
        QTest::newRow("pls naming ytdl://") << http_.url("/ytdl.pls");
        QTest::newRow("asx naming ytdl://") << http_.url("/ytdl.asx");
        QTest::newRow("xspf naming ytdl://") << http_.url("/ytdl.xspf");
    }
    void playback_starts_no_process()
    {
        QFETCH(QString, address);
        // The rows share one folder, and a mark left by an earlier row would fail this one.
        for (const QString& helper : Helpers)
            QFile::remove(marker(helper));
        ProcessWatch watch;
        {
            // The inner scope destroys the window before the final look, so a process started
            // while it shuts down is counted too.
            WM player(MpvEngineFactory(AudioOutput::discard()));
            player.show();
            player.setURL(address);
            // The result is kept and not asserted at once, so that the outcome is printed even
            // when the player never fails. WaitMs exceeds the player's own no-audio timeout by
            // five seconds.
            const bool failed =
                QTest::qWaitFor([&] { return player.state() == PlayerState::Failed; }, WaitMs);
            QTest::qWait(AfterMs);
            qInfo("outcome: \"%s\"; processes started: %lld; helpers run: %s",
                  qPrintable(player.stateText()), static_cast<long long>(watch.started.size()),
                  markers().isEmpty() ? "none" : qPrintable(markers().join(QStringLiteral(", "))));
            QVERIFY2(failed, qPrintable(player.stateText()));
        }
        watch.walk();
        QVERIFY2(watch.started.isEmpty(), qPrintable(watch.started.join(QLatin1Char('\n'))));
        // A marker stays after its helper has exited, so even a run too short for the watch to
        // notice is found here.
        QVERIFY2(markers().isEmpty(), qPrintable(markers().join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(NoExternalProgramsTest)
#include "tst_no_external_programs.moc"
