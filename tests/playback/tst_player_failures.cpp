// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/ProductTitle.h"
#include "app/FrmFM.h"
#include "catalogue/FlexGrid.h"
#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/FakeMediaEngine.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StationList.h"

#include <QAbstractButton>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

const QString Station = QStringLiteral("http://127.0.0.1:1/a.mp3");

MediaEngineFactory EngineThatCannotStart()
{
    return []() -> std::unique_ptr<MediaEngine> {
        throw EngineError("The media player could not be started: no audio system");
    };
}

// A fake engine that the test keeps a hand on.
MediaEngineFactory Fake(FakeMediaEngine*& engine)
{
    return [&engine]() -> std::unique_ptr<MediaEngine> {
        auto fake = std::make_unique<FakeMediaEngine>();
        engine = fake.get();
        return fake;
    };
}

// The engine starts the entry it was last given and plays it.
void PlayLast(FakeMediaEngine& engine)
{
    emit engine.fileStarted(engine.lastEntry());
    emit engine.playbackRestarted(engine.lastEntry());
    emit engine.drained();
}

// A player on the screen whose engine plays the station and can draw its
// picture; null when the window was never shown.
std::unique_ptr<WM> ShownPlayerThatCanDraw(FakeMediaEngine*& engine)
{
    auto player = std::make_unique<WM>(Fake(engine));
    player->resize(433, 294);
    player->show();
    if (!QTest::qWaitForWindowExposed(player.get()))
        return nullptr;
    player->setURL(Station);
    PlayLast(*engine);
    engine->renders = true;
    return player;
}

// What the engine says once it has stopped what it played.
void StopLast(FakeMediaEngine& engine)
{
    FileEnd end;
    end.entry = engine.lastEntry();
    emit engine.fileEnded(end);
    emit engine.idleChanged(true);
    emit engine.drained();
}

} // namespace

class PlayerFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    // The player's own controls and timers call the engine from Qt's event
    // loop, where an exception would end the process.
    // The engine refuses a call either at once or, for a property it has
    // queued, in its reply, which reaches the player from the event loop.
    void a_refused_engine_call_in_a_control_shows_a_player_error_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("inTheReply");
        for (const bool later : {false, true}) {
            const char* when = later ? "in the reply" : "at the call";
            QTest::addRow("volume slider, %s", when) << "volume"
                                                     << "volume" << later;
            QTest::addRow("mute button, %s", when) << "mute"
                                                   << "mute" << later;
            QTest::addRow("pause button, %s", when) << "pause"
                                                    << "playPause" << later;
        }
        // Stop waits for the engine's answer, as loading does.
        QTest::newRow("stop button, at the call") << "stop"
                                                  << "stop" << false;
    }
    void a_refused_engine_call_in_a_control_shows_a_player_error()
    {
        QFETCH(QString, refused);
        QFETCH(QString, control);
        QFETCH(bool, inTheReply);
        FakeMediaEngine* engine = nullptr;
        WM player(Fake(engine));
        player.show();
        player.setURL(Station);
        PlayLast(*engine);
        QCOMPARE(player.state(), PlayerState::Playing);

        (inTheReply ? engine->refusedLater : engine->refused) = QStringList{refused};
        if (control == "volume")
            player.findChild<QSlider*>("volume")->setValue(90);
        else
            QTest::mouseClick(player.findChild<QToolButton*>(control), Qt::LeftButton);
        if (!inTheReply)
            QCOMPARE(player.state(), PlayerState::Failed);
        QTRY_COMPARE(player.state(), PlayerState::Failed);
        QCOMPARE(player.findChild<QLabel*>("state")->text(), QStringLiteral("Player error"));
        // What the engine says after the failure does not hide it.
        StopLast(*engine);
        QCOMPARE(player.stateText(), QStringLiteral("Player error"));
        QCOMPARE(player.findChild<QLabel*>("state")->text(), QStringLiteral("Player error"));
    }

    // The refusal comes back into the player from the picture view's own
    // show(), which must not see its view deleted under it.
    void a_refused_picture_while_its_view_is_shown_is_a_player_error_data()
    {
        QTest::addColumn<bool>("inTheReply");
        QTest::newRow("at the call") << false;
        QTest::newRow("in the reply") << true;
    }
    void a_refused_picture_while_its_view_is_shown_is_a_player_error()
    {
        QFETCH(bool, inTheReply);
        QOpenGLContext probe;
        if (!probe.create())
            QSKIP("no OpenGL on this display: the player makes no picture view");
        FakeMediaEngine* engine = nullptr;
        const std::unique_ptr<WM> shown = ShownPlayerThatCanDraw(engine);
        QVERIFY(shown);
        WM& player = *shown;
        (inTheReply ? engine->refusedLater : engine->refused) = QStringList{"video"};

        emit engine->videoTrackChanged(true);
        QTRY_COMPARE(player.state(), PlayerState::Failed);
        QCOMPARE(engine->callsOf("video").value(0), QStringLiteral("video 1"));
        QTRY_VERIFY(player.findChildren<QOpenGLWidget*>().isEmpty());
        QCOMPARE(player.stateText(), QStringLiteral("Player error"));
        QVERIFY(player.findChild<QLabel*>("stationName")->isVisible());
    }

    // The engine has one render context: a view on its way out gives it back at
    // once, before the picture of the next stream can ask for it.
    void a_retired_picture_view_gives_the_render_context_back_at_once()
    {
        QOpenGLContext probe;
        if (!probe.create())
            QSKIP("no OpenGL on this display: the player makes no picture view");
        FakeMediaEngine* engine = nullptr;
        const std::unique_ptr<WM> shown = ShownPlayerThatCanDraw(engine);
        QVERIFY(shown);
        WM& player = *shown;

        emit engine->videoTrackChanged(true);
        QTRY_COMPARE(engine->renderingsStarted, 1);
        emit engine->videoTrackChanged(false);
        QCOMPARE(engine->renderingsStopped, 1);
        emit engine->videoTrackChanged(true);
        QTRY_COMPARE(engine->renderingsStarted, 2);
        QTRY_VERIFY(player.findChildren<QOpenGLWidget*>().size() == 1);
        QCOMPARE(engine->renderingsStopped, 1);
    }

    void an_engine_that_cannot_start_leaves_the_player_showing_it()
    {
        WM player(EngineThatCannotStart(), NetworkTrust::system());
        player.show();
        QVERIFY(!player.playbackAvailable());
        QCOMPARE(player.findChild<QLabel*>("state")->text(),
                 QStringLiteral("Playback unavailable"));
        QVERIFY(!player.findChild<QToolButton*>("playPause")->isEnabled());
        player.setURL(Station);
        QCOMPARE(player.URL(), Station);
        QCOMPARE(player.stateText(), QStringLiteral("Playback unavailable"));
        player.close();
        QCOMPARE(player.stateText(), QStringLiteral("Playback unavailable"));
    }

    // Without its memory caps the engine does not start: real mpv refuses
    // each of them, given a negative size.
    void without_an_engine_the_program_says_so_once_then_opens_its_window_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("no audio system") << "";
        QTest::newRow("bytes ahead refused") << "demuxer-max-bytes";
        QTest::newRow("bytes behind refused") << "demuxer-max-back-bytes";
        QTest::newRow("seconds ahead refused") << "cache-secs";
    }
    void without_an_engine_the_program_says_so_once_then_opens_its_window()
    {
        QFETCH(QString, refused);
        StreamBuffer buffer;
        if (refused == "demuxer-max-bytes")
            buffer.aheadBytes = -1;
        else if (refused == "demuxer-max-back-bytes")
            buffer.behindBytes = -1;
        else if (refused == "cache-secs")
            buffer.aheadSeconds = -1;
        QTemporaryDir folder;
        QVERIFY(WriteStationList(
            folder.path(), "Station A'#^#'Here'#^#'Music'#^#'RD'#^#'http://127.0.0.1:1/a.mp3$*^*$"
                           "Station B'#^#'There'#^#'News'#^#'RD'#^#'http://127.0.0.1:1/b.mp3"));
        RecordingMessageBox messages;
        RecordingOpener opener;
        FrmFMServices services{
            messages,
            opener,
            folder.path(),
            "https://download.example",
            "www.maker.example",
            refused.isEmpty()
                ? EngineThatCannotStart()
                : MpvEngineFactory(AudioOutput::discard(), NetworkTrust::system(), buffer)};
        FrmFM window(services);
        messages.mainWindow = &window;
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(messages.shown.size(), 1);
        const Message& message = messages.shown.first().message;
        QCOMPARE(message.title, QString::fromUtf16(ProductTitle));
        const QString said = refused.isEmpty() ? QStringLiteral("no audio system") : refused;
        QVERIFY2(message.text.contains(said), qPrintable(message.text));
        QCOMPARE(message.icon, MessageIcon::Critical);
        QVERIFY(!messages.shown.first().mainWindowVisible);
        QCOMPARE(window.mfg1().cells().rows(), 3);
        QCOMPARE(window.player().stateText(), QStringLiteral("Playback unavailable"));
        window.close();
        QCOMPARE(messages.shown.size(), 1);
    }
};

QTEST_MAIN(PlayerFailuresTest)
#include "tst_player_failures.moc"
