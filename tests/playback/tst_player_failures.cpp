#include "about/ProductTitle.h"
#include "app/FrmFM.h"
#include "catalogue/FlexGrid.h"
#include "playback/WM.h"
#include "tests/support/FakeMediaEngine.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StationList.h"

#include <QAbstractButton>
#include <QLabel>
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

} // namespace

class PlayerFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    // The player's own controls and timers call the engine from Qt's event
    // loop, where an exception would end the process.
    void a_refused_engine_call_in_a_control_shows_a_player_error_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("control");
        QTest::newRow("volume slider") << "volume"
                                       << "volume";
        QTest::newRow("mute button") << "mute"
                                     << "mute";
        QTest::newRow("pause button") << "pause"
                                      << "playPause";
        QTest::newRow("stop button") << "stop"
                                     << "stop";
    }
    void a_refused_engine_call_in_a_control_shows_a_player_error()
    {
        QFETCH(QString, refused);
        QFETCH(QString, control);
        FakeMediaEngine* engine = nullptr;
        WM player(
            [&]() -> std::unique_ptr<MediaEngine> {
                auto fake = std::make_unique<FakeMediaEngine>();
                engine = fake.get();
                return fake;
            },
            NetworkTrust::system());
        player.show();
        player.setURL(Station);
        emit engine->fileStarted(engine->lastEntry());
        emit engine->playbackRestarted(engine->lastEntry());
        emit engine->drained();
        QCOMPARE(player.state(), PlayerState::Playing);

        engine->refused = {refused};
        if (control == "volume")
            player.findChild<QSlider*>("volume")->setValue(90);
        else
            QTest::mouseClick(player.findChild<QToolButton*>(control), Qt::LeftButton);
        QCOMPARE(player.state(), PlayerState::Failed);
        QCOMPARE(player.findChild<QLabel*>("state")->text(), QStringLiteral("Player error"));
        QTest::qWait(100);
        QCOMPARE(player.stateText(), QStringLiteral("Player error"));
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

    void without_an_engine_the_program_says_so_once_then_opens_its_window()
    {
        QTemporaryDir folder;
        QVERIFY(WriteStationList(
            folder.path(), "Station A'#^#'Here'#^#'Music'#^#'RD'#^#'http://127.0.0.1:1/a.mp3$*^*$"
                           "Station B'#^#'There'#^#'News'#^#'RD'#^#'http://127.0.0.1:1/b.mp3"));
        RecordingMessageBox messages;
        RecordingOpener opener;
        FrmFMServices services{messages,
                               opener,
                               folder.path(),
                               "https://download.example",
                               "www.maker.example",
                               EngineThatCannotStart()};
        FrmFM window(services);
        messages.mainWindow = &window;
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(messages.shown.size(), 1);
        const Message& message = messages.shown.first().message;
        QCOMPARE(message.title, QString::fromUtf16(ProductTitle));
        QVERIFY2(message.text.contains(QStringLiteral("no audio system")),
                 qPrintable(message.text));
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
