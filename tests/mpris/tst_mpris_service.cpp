// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/FrmFM.h"
#include "app/MprisService.h"
#include "app/WebAddressLabel.h"
#include "catalogue/FlexGrid.h"
#include "playback/engine/MpvEngine.h"
#include "playback/view/WM.h"
#include "tests/support/AccessibleName.h"
#include "tests/support/Connections.h"
#include "tests/support/GridInput.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ModalShowing.h"
#include "tests/support/MprisClient.h"
#include "tests/support/PlaylistText.h"
#include "tests/support/RecordingMessageBox.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/StationList.h"
#include "tests/support/ToneAnalysis.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

#include <optional>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Runs the main window and its MprisService inside the test process and drives them from outside
// through MprisClient, then compares what the bus reports with the state of the player, its labels
// and its slider. Local servers supply the streams, and the decoded sound goes into a PCM file
// that the tests measure. One window and one service, built in initTestCase, serve the whole run,
// so the order of the tests matters: the description of an idle player comes before anything is
// played, and quitting, which closes the window, comes last. Tests that need a running station
// begin with playTheStation, and those that open an address of their own close the player
// afterwards.
constexpr int Tone = 440;
constexpr int WaitMs = 10000;
const QString Mount = QStringLiteral("/tone.mp3");
const QString StationName = QStringLiteral("Tone in MP3");
const QString Title = QStringLiteral("Sine at 440");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
// With the characters that Latin-1 lacks and Windows-1252 has.
const QString WindowsTitle = QStringLiteral("“Café über” – 5 €");
// Makes a line long enough for the player to cut it short.
constexpr char HostileTail[] = " and a line long enough for the player to cut it short";

// The volumes in PropertiesChanged signals, as gdbus prints them ("'Volume':
// <0.20000000000000001>").
QList<double> AnnouncedVolumes(const QStringList& changes)
{
    // Collected in the order of the signals; a change that does not mention the volume adds
    // nothing.
    QList<double> volumes;
    // The group takes everything up to the closing bracket. The long form 0.20000000000000001
    // parses to the same double as 0.2, so callers can look for 0.2 with an exact comparison.
    const QRegularExpression volume(QStringLiteral("'Volume': <([^>]+)>"));
    for (const QString& change : changes) {
        if (const QRegularExpressionMatch match = volume.match(change); match.hasMatch())
            volumes << match.captured(1).toDouble();
    }
    return volumes;
}

} // namespace

// The media controls of the main window's player, on a private session bus, as
// playerctl and gdbus see and drive them while the player plays a real Icecast
// stream into a file.
class MprisServiceTest : public QObject
{
    Q_OBJECT

private:
    IcecastServer icecast_;
    // Serves what Icecast would not: dead and hanging entries, playlists, and names and titles of
    // freely chosen bytes.
    LocalHttpServer http_;
    QTemporaryDir folder_;
    // Handed to the window in place of real message boxes, so that the last test can check that
    // none was shown.
    RecordingMessageBox messages_;
    RecordingOpener opener_;
    // Optional because the window can be built only once the servers, the folder and the station
    // list are there.
    std::optional<FrmFM> window_;
    // Works on the player inside window_, so it is made after the window and must go before it.
    std::optional<MprisService> service_;
    MprisClient client_;

    // Numbers the addresses, so that no two rows share a path on the server.
    int hostileCase_ = 0;
    // Here the number also matters to the result: the file name is the expected station name, so a
    // name left over from the row before cannot pass.
    int namelessCase_ = 0;

    QString pcm() const { return folder_.filePath(QStringLiteral("sound.pcm")); }
    // A new QFileInfo for each call reads the size afresh; a kept one could return a cached size.
    qint64 pcmBytes() const { return QFileInfo(pcm()).size(); }
    bool holdsTone() const
    {
        // Judges the file that the engine writes, so it tells what was decoded and not merely what
        // state the player claims.
        return CheckTone(pcm(), AudioOutput::PcmSampleRate, Tone).holdsTone();
    }
    // The tool tip that a pointer resting on the line opens, as it reads on the
    // screen; empty when none opens. Markup rendered would also make it huge:
    // a plain tip of this text wraps to a few lines.
    static QString shownToolTip(const QLabel& line)
    {
        const QPoint middle = line.rect().center();
        // Sending the event directly replaces the pointer and its resting time; the position is
        // needed both in the label's and in screen coordinates.
        QHelpEvent rest(QEvent::ToolTip, middle, line.mapToGlobal(middle));
        // The cast is needed because sendEvent takes a non-const receiver, while the tests hold
        // the labels as const.
        QCoreApplication::sendEvent(const_cast<QLabel*>(&line), &rest);
        if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, WaitMs))
            return {};
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        // QTipLabel is private to Qt, so it is recognised by class name and used through its base
        // class QLabel. Comparing the text as well skips a tip that is not the current one.
        const auto tip = std::find_if(windows.cbegin(), windows.cend(), [](QWidget* window) {
            return window->isVisible() && window->inherits("QTipLabel") &&
                   static_cast<QLabel*>(window)->text() == QToolTip::text();
        });
        if (tip == windows.cend())
            return {};
        const auto* label = static_cast<const QLabel*>(*tip);
        QString shown = label->text();
        // The same choice that QLabel makes: automatic format counts as rich when the text looks
        // like markup. The text is then reduced to what a reader would see, so a tip that rendered
        // its tags no longer equals the text sent.
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
            QTextDocument page;
            page.setHtml(shown);
            shown = page.toPlainText();
        }
        (*tip)->grab();
        // Taken before the tip is hidden.
        const int height = (*tip)->sizeHint().height();
        // Hidden here so that the next call waits for its own tip and does not find this one still
        // open.
        QToolTip::hideText();
        // Eight line heights leave room for the wrapped text. With a font 16 pixels high the limit
        // is 128, which a rendered font size of 300 pixels exceeds. The returned note equals no
        // expected text, so the caller's comparison fails and prints the height.
        if (height > 8 * label->fontMetrics().height())
            return QStringLiteral("<a tip %1 pixels high>").arg(height);
        return shown;
    }
    WM& player() { return window_->player(); }
    QSlider& slider() { return *player().findChild<QSlider*>(QStringLiteral("volume")); }
    void playTheStation()
    {
        // A station that already plays is left alone, so tests in a row share one stream; after a
        // pause, stop or close the station is opened again.
        if (player().state() == PlayerState::Playing)
            return;
        DoubleClickRow(window_->mfg1(), 1);
        // The state alone is not enough, as the tests that follow rely on sound in the file. The
        // player's own state text explains a failure.
        QTRY_VERIFY2_WITH_TIMEOUT(player().state() == PlayerState::Playing && holdsTone(),
                                  qPrintable(player().stateText()), WaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(),
                 "no session bus: run under dbus-run-session");
        QString error;
        QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, Tone, StationName, {}, {}}}, &error),
                 qPrintable(error));
        QVERIFY(icecast_.setTitle(Mount, Title));
        QVERIFY(http_.start());
        // The first entry is gone, the second never answers: the player stays
        // connecting while it moves to the second.
        http_.hang(QStringLiteral("/hangs.mp3"));
        // Nothing is served under /gone.mp3, so the first entry fails at once and the player has
        // to go on to the second.
        http_.serve(QStringLiteral("/dead-first.asx"),
                    PlaylistText(PlaylistKind::Asx, {http_.url(QStringLiteral("/gone.mp3")),
                                                     http_.url(QStringLiteral("/hangs.mp3"))}),
                    "video/x-ms-asf");
        const QByteArray tone = EncodeTone(Tone, 10, ToneCodec::Mp3);
        QVERIFY(!tone.isEmpty());
        LocalHttpServer::Stream titled;
        titled.audio = tone;
        // The same title in the two encodings an old and a new server send.
        titled.icyTitle = "\x93"
                          "Caf\xe9 \xfc"
                          "ber\x94 \x96 5 \x80";
        // The title literal is split after some escapes because a following letter can be a hex
        // digit: unsplit, the C of "Caf" would be read as part of \x93, and the b of "ber" as part
        // of \xfc.
        http_.serveStream(QStringLiteral("/windows-1252.mp3"), titled);
        titled.icyTitle = WindowsTitle.toUtf8();
        http_.serveStream(QStringLiteral("/utf-8.mp3"), titled);
        // Written before the window is built, since the window gets this folder and shows the
        // station from it.
        QVERIFY(WriteStationList(folder_.path(), "Tone Station'#^#'Here'#^#'Music'#^#'RD'#^#'" +
                                                     icecast_.url(Mount).toUtf8()));

        // The window gets recorders in place of message boxes and the opener, and an engine that
        // writes its sound to the file that holdsTone and pcmBytes read.
        window_.emplace(FrmFMServices{
            messages_, opener_, folder_.path(), QStringLiteral("https://download.example"),
            QStringLiteral("www.maker.example"), MpvEngineFactory(AudioOutput::toPcmFile(pcm()))});
        messages_.mainWindow = &*window_;
        service_.emplace(player(), *window_, QDBusConnection::sessionBus());
        QVERIFY(service_->publish());
        // The first copy gets the plain name, which needs a bus where no other copy runs; the test
        // of a second copy builds on this.
        QCOMPARE(service_->serviceName(), QString::fromUtf16(MprisService::ServiceName));
        window_->Open();
        QVERIFY(QTest::qWaitForWindowExposed(&*window_));
    }

    void cleanupTestCase()
    {
        // The service goes first because it was given the window and the player inside it.
        service_.reset();
        window_.reset();
    }

    void describesTheProgramAndAPlayerWithNothingToPlay_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The expected values are variants in the text form of gdbus: angle brackets around the
        // value, with strings in quotes.
        QTest::newRow("Identity") << Root << "Identity"
                                  << "<'Ambrelle'>";
        QTest::newRow("DesktopEntry") << Root << "DesktopEntry"
                                      << "<'ambrelle'>";
        QTest::newRow("CanQuit") << Root << "CanQuit"
                                 << "<true>";
        QTest::newRow("CanRaise") << Root << "CanRaise"
                                  << "<true>";
        QTest::newRow("HasTrackList") << Root << "HasTrackList"
                                      << "<false>";
        QTest::newRow("SupportedUriSchemes")
            << Root << "SupportedUriSchemes"
            << "<['http', 'https', 'mms', 'mmsh', 'rtsp', 'rtmp', 'file']>";
        QTest::newRow("PlaybackStatus") << Player << "PlaybackStatus"
                                        << "<'Stopped'>";
        // An empty dictionary has no entries to show its type, so gdbus prints the type in front
        // of it.
        QTest::newRow("Metadata") << Player << "Metadata"
                                  << "<@a{sv} {}>";
        // The slider counts to 100 and the bus to 1, so a slider at 50 reads as 0.5.
        QTest::newRow("Volume") << Player << "Volume"
                                << "<0.5>";
        QTest::newRow("Rate") << Player << "Rate"
                              << "<1.0>";
        // The player can be driven from the start, even with nothing chosen yet.
        QTest::newRow("CanControl") << Player << "CanControl"
                                    << "<true>";
        // With no station chosen there is nothing to play or pause; the test of the double-clicked
        // station sees the first two of these turn true.
        for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
            QTest::newRow(name) << Player << name << "<false>";
    }
    void describesTheProgramAndAPlayerWithNothingToPlay()
    {
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // Compared without waiting, because nothing has been played yet and the values are at
        // rest.
        QCOMPARE(client_.property(interface, name), value);
    }

    void aSecondCopyTakesANameOfItsOwn()
    {
        QString ownName;
        {
            // Its sound is discarded, so that the second player cannot write into the file of the
            // first.
            WM otherPlayer(MpvEngineFactory(AudioOutput::discard()));
            QWidget otherWindow;
            // A bus name belongs to a connection, not to a process, so a connection of its own
            // lets this service compete for the name as a second program would.
            MprisService other(otherPlayer, otherWindow,
                               QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                             QStringLiteral("second copy")));
            QVERIFY(other.publish());
            ownName = other.serviceName();
            // The plain name is taken, so the process number is added to it: process 4711 would
            // get the suffix ".instance4711".
            QCOMPARE(ownName,
                     QString::fromUtf16(MprisService::ServiceName) +
                         QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
            const QStringList players = client_.players();
            QVERIFY2(players.contains(QStringLiteral("ambrelle")), qPrintable(players.join(u' ')));
            // The client lists players without the common prefix of the bus name, so the
            // comparison starts at "ambrelle".
            QVERIFY2(players.contains(ownName.mid(ownName.indexOf(QStringLiteral("ambrelle")))),
                     qPrintable(players.join(u' ')));
        }
        // The service was destroyed at the end of the block, before the connection that it used is
        // closed.
        QDBusConnection::disconnectFromBus(QStringLiteral("second copy"));
        // Only the first copy may remain, under its unchanged name.
        QTRY_COMPARE_WITH_TIMEOUT(client_.players(), QStringList{QStringLiteral("ambrelle")},
                                  WaitMs);
    }

    void aDoubleClickedStationShowsOnTheDesktop()
    {
        PropertiesWatch watch(client_);
        QString error;
        // The watch has to run before the station is played, or the change to Playing could be
        // missed.
        QVERIFY2(watch.start(&error), qPrintable(error));
        playTheStation();

        QTRY_COMPARE_WITH_TIMEOUT(client_.ask({QStringLiteral("status")}),
                                  QStringLiteral("Playing"), WaitMs);
        // Titles come inside the stream and may trail the change to Playing; once the title is
        // there, the name and the address are compared directly.
        QTRY_COMPARE_WITH_TIMEOUT(
            client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), Title,
            WaitMs);
        // A radio stream has no artist of its own to report, so the station's name stands in that
        // field.
        QCOMPARE(client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:artist")}),
                 StationName);
        QCOMPARE(client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:url")}),
                 icecast_.url(Mount));
        // MPRIS wants the track id as an object path, not a string, and gdbus prints that type by
        // name.
        QVERIFY2(client_.property(Player, QStringLiteral("Metadata"))
                     .contains(QStringLiteral("'mpris:trackid': <objectpath '/")),
                 qPrintable(client_.property(Player, QStringLiteral("Metadata"))));
        for (const char* name : {"CanPlay", "CanPause", "CanControl"})
            QCOMPARE(client_.property(Player, QString::fromLatin1(name)), QStringLiteral("<true>"));

        // The desktop heard of each change without asking.
        const QString changes = watch.changes().join(u'\n');
        QVERIFY2(changes.contains(QStringLiteral("'PlaybackStatus': <'Playing'>")),
                 qPrintable(changes));
        QVERIFY2(changes.contains(QStringLiteral("'xesam:title': <'%1'>").arg(Title)),
                 qPrintable(changes));
        QVERIFY2(changes.contains(QStringLiteral("'CanPlay': <true>")), qPrintable(changes));
        QVERIFY2(changes.contains(QStringLiteral("'CanPause': <true>")), qPrintable(changes));
        // A fixed capability is never announced as changed.
        QVERIFY2(!changes.contains(QStringLiteral("CanControl")), qPrintable(changes));
    }

    void theNextPlaylistEntryIsAnnouncedWithNoChangeOfState()
    {
        PropertiesWatch watch(client_);
        QString error;
        QVERIFY2(watch.start(&error), qPrintable(error));
        const QString hanging = http_.url(QStringLiteral("/hangs.mp3"));
        player().setURL(http_.url(QStringLiteral("/dead-first.asx")));
        // A request for the second entry proves that the player has given up the first.
        QTRY_COMPARE_WITH_TIMEOUT(http_.requests(QStringLiteral("/hangs.mp3")), 1, WaitMs);
        // The change of entry happens within one and the same state, which is what makes this case
        // special: an announcement tied to changes of state would miss it.
        QCOMPARE(player().state(), PlayerState::Connecting);

        // Announced while the player still connects, long before it gives up.
        const QString url = QStringLiteral("'xesam:url': <'%1'>").arg(hanging);
        // Filtering by the quoted address keeps just the signals that name the second entry.
        QTRY_VERIFY2_WITH_TIMEOUT(!watch.changes().filter(url).isEmpty(),
                                  qPrintable(watch.changes().join(u'\n')), WaitMs);
        QCOMPARE(player().state(), PlayerState::Connecting);
        // The first signal with the new address has to carry the metadata without a playback
        // status, since the status has not changed.
        const QString announcement = watch.changes().filter(url).constFirst();
        QVERIFY2(announcement.contains(QStringLiteral("'Metadata'")), qPrintable(announcement));
        QVERIFY2(!announcement.contains(QStringLiteral("PlaybackStatus")),
                 qPrintable(announcement));
        QVERIFY2(!watch.changes().join(u'\n').contains(QStringLiteral("CanControl")),
                 qPrintable(watch.changes().join(u'\n')));
        // Reading the property has to give the same address as the signal.
        QVERIFY(client_.property(Player, QStringLiteral("Metadata")).contains(hanging));
        // Ends the attempt on the address that never answers, so that the next test does not start
        // with a connecting player.
        player().close();
    }

    void titlesKeepEveryCharacterInEitherEncoding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Windows-1252") << "/windows-1252.mp3";
        QTest::newRow("UTF-8") << "/utf-8.mp3";
    }
    void titlesKeepEveryCharacterInEitherEncoding()
    {
        QFETCH(QString, path);
        player().setURL(http_.url(path));
        const auto* shown = player().findChild<QLabel*>(QStringLiteral("nowPlaying"));
        QVERIFY(shown);
        // The label's own text can be compared here because this title is short enough to be shown
        // uncut.
        QTRY_COMPARE_WITH_TIMEOUT(shown->text(), WindowsTitle, WaitMs);
        // The desktop is asked separately, so that a title decoded rightly for the label but not
        // for the bus is noticed.
        QTRY_COMPARE_WITH_TIMEOUT(
            client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), WindowsTitle,
            WaitMs);
        player().close();
    }

    // A server's name and titles are shown as written, never as markup: in the
    // line, in the tool tip that the cut line has, and on the desktop. The text
    // is long, so that the line is cut and has its tool tip.
    void hostileStreamTextIsShownAsWritten_data()
    {
        QTest::addColumn<QByteArray>("sentName");
        QTest::addColumn<QByteArray>("sentTitle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        const QByteArray tail = HostileTail;
        // Adds the tail to both the sent and the expected texts, so a row has to state only the
        // part that is special to it.
        const auto row = [&](const char* tag, const QByteArray& name, const QByteArray& title,
                             const QString& shownName, const QString& shownTitle) {
            QTest::newRow(tag) << name + tail << title + tail
                               << shownName + QString::fromLatin1(tail)
                               << shownTitle + QString::fromLatin1(tail);
        };
        const QByteArray span = "<span style='font-size:300px'>HUGE</span>";
        // Sent and expected are the same: the tags have to survive as plain characters.
        row("span", span, span, QString::fromLatin1(span), QString::fromLatin1(span));
        const QByteArray table = "<table border=9><tr><td>A</td><td>B</td></tr></table>";
        row("table", "<h1>" + table, table, QString::fromLatin1("<h1>" + table),
            QString::fromLatin1(table));
        // The addresses point to the test's own server, so that a fetch of either picture would be
        // counted there.
        const QByteArray nameImage = "<img src=" + http_.url("/name.png").toLatin1() + ">";
        const QByteArray titleImage = "<img src=" + http_.url("/title.png").toLatin1() + ">";
        row("image", nameImage, titleImage, QString::fromLatin1(nameImage),
            QString::fromLatin1(titleImage));
        // A header cannot carry a line break; a lone carriage return it can.
        row("controls", "N\tA\x1bM\rE",
            "A\tB\x1b[31mC\x07"
            "D\x7f",
            "N A M E", "A B [31mC D ");
        // Control characters turn into spaces one for one, without merging: the line feed gives
        // one space, the carriage return with line feed gives two. In the row above, the escape
        // character goes but the "[31m" behind it stays as text.
        row("newline", "One\rTwo", "First\nSecond\r\nThird", "One Two", "First Second  Third");
        // Here the text ends at its NUL; what reaches the player of it is checked below.
        const QByteArray beforeNul = "Cut" + tail + " Before";
        // The length of 6 counts the NUL and the five letters of "After"; without it the text
        // would end at the NUL before being sent.
        QTest::newRow("NUL") << beforeNul + QByteArray("\0After", 6)
                             << beforeNul + QByteArray("\0After", 6)
                             << QString::fromLatin1(beforeNul) << QString::fromLatin1(beforeNul);
    }
    void hostileStreamTextIsShownAsWritten()
    {
        QFETCH(QByteArray, sentName);
        QFETCH(QByteArray, sentTitle);
        QFETCH(QString, name);
        QFETCH(QString, title);
        // Taken from the sent title, as the expected text no longer holds the NUL.
        const bool endsAtNul = sentTitle.contains('\0');
        const QString path = QStringLiteral("/hostile-%1.mp3").arg(++hostileCase_);
        LocalHttpServer::Stream stream;
        stream.audio = EncodeTone(Tone, 10, ToneCodec::Mp3);
        stream.icyName = sentName;
        stream.icyTitle = sentTitle;
        http_.serveStream(path, stream);
        player().setURL(http_.url(path));

        const auto* nameLine = player().findChild<QLabel*>(QStringLiteral("stationName"));
        const auto* titleLine = player().findChild<QLabel*>(QStringLiteral("nowPlaying"));
        QVERIFY(nameLine && titleLine);
        // The accessible name holds the whole text even when the line shows a shortened one, so it
        // tells when the name and the title have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(
            !AccessibleName(nameLine).isEmpty() && !AccessibleName(titleLine).isEmpty(), WaitMs);
        for (auto [line, sent] : {std::pair{nameLine, name}, std::pair{titleLine, title}}) {
            const QString whole = AccessibleName(line);
            // The result has to be a beginning of the expected text and longer than "Cut" plus the
            // tail, whose length is that of the tail plus 3. At least one character of " Before"
            // must thus be there, which lets the last one be missing but rejects an empty or
            // early-ended text.
            if (endsAtNul) {
                // The text before the NUL, as much of it as the engine hands on
                // (mpv may lose its last character): nothing after the NUL.
                QVERIFY2(sent.startsWith(whole) &&
                             whole.size() > QString::fromLatin1(HostileTail).size() + 3,
                         qPrintable(whole));
            } else {
                QCOMPARE(whole, sent);
            }
            // With the format fixed to plain text, Qt does not guess from the content whether it
            // is markup.
            QCOMPARE(line->textFormat(), Qt::PlainText);
            // The ellipsis shows that the line really was cut; without it the tool tip check would
            // prove nothing.
            QVERIFY2(line->text().endsWith(QChar(0x2026)), qPrintable(line->text()));
            // Without its ellipsis the shown text must be the unchanged beginning of the whole.
            QVERIFY2(whole.startsWith(line->text().chopped(1)), qPrintable(line->text()));
            QCOMPARE(shownToolTip(*line), whole);
        }
        // Compared with the player's text and not with the sent one, because in the NUL row the
        // player may hold less than was expected.
        QCOMPARE(client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:artist")}),
                 AccessibleName(nameLine));
        QCOMPARE(client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
                 AccessibleName(titleLine));
        // Nothing fetched the pictures that the markup names.
        QCOMPARE(http_.requests(QStringLiteral("/name.png")), 0);
        // Checked after the tool tips were open, since showing the markup there could also have
        // fetched a picture.
        QCOMPARE(http_.requests(QStringLiteral("/title.png")), 0);
        player().close();
    }

    // A server that names no station: the desktop hears what the engine calls
    // the stream (for an address without tags, its file name) as the station,
    // and as the track title while the stream sends none.
    void aStreamWithoutANameIsAnnouncedByItsFileName_data()
    {
        QTest::addColumn<QByteArray>("sentName");
        QTest::addColumn<QByteArray>("sentTitle");
        // A null array stands for a header that is not sent, the empty one in the next row for a
        // header without a value; both must lead to the file name.
        QTest::newRow("no icy-name") << QByteArray() << QByteArray();
        QTest::newRow("empty icy-name") << QByteArray("") << QByteArray();
        QTest::newRow("icy-name of spaces") << QByteArray("   ") << QByteArray();
        QTest::newRow("no icy-name, a title") << QByteArray() << Title.toLatin1();
    }
    void aStreamWithoutANameIsAnnouncedByItsFileName()
    {
        QFETCH(QByteArray, sentName);
        QFETCH(QByteArray, sentTitle);
        const QString file = QStringLiteral("nameless-%1.mp3").arg(++namelessCase_);
        LocalHttpServer::Stream stream;
        stream.audio = EncodeTone(Tone, 10, ToneCodec::Mp3);
        stream.icyName = sentName;
        stream.icyTitle = sentTitle;
        http_.serveStream(u'/' + file, stream);
        player().setURL(http_.url(u'/' + file));

        const auto* nameLine = player().findChild<QLabel*>(QStringLiteral("stationName"));
        QVERIFY(nameLine);
        // Waits for the file name itself, not just for some text, as the label may change while
        // the stream opens.
        QTRY_COMPARE_WITH_TIMEOUT(AccessibleName(nameLine), file, WaitMs);
        // In the row with a title, the title replaces the file name in its own field only; the
        // station's name stays the file name.
        const QString title = sentTitle.isEmpty() ? file : QString::fromLatin1(sentTitle);
        QTRY_COMPARE_WITH_TIMEOUT(
            client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), title,
            WaitMs);
        QCOMPARE(client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:artist")}), file);
        QCOMPARE(client_.ask({QStringLiteral("metadata"), QStringLiteral("xesam:url")}),
                 http_.url(u'/' + file));
        player().close();
    }

    void theRateStaysNormalAndZeroPauses()
    {
        playTheStation();
        // The bus accepts the new rate, but a live stream cannot run faster, so the rate reads 1.0
        // afterwards and playing goes on.
        QVERIFY(client_.setProperty(Player, QStringLiteral("Rate"), QStringLiteral("<2.0>")));
        QCOMPARE(client_.property(Player, QStringLiteral("Rate")), QStringLiteral("<1.0>"));
        QCOMPARE(player().state(), PlayerState::Playing);
        QCOMPARE(player().rate(), 1.0);
        // Zero is taken as a request to pause; the reported rate still stays at 1.0.
        QVERIFY(client_.setProperty(Player, QStringLiteral("Rate"), QStringLiteral("<0.0>")));
        QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Paused, WaitMs);
        QCOMPARE(client_.property(Player, QStringLiteral("Rate")), QStringLiteral("<1.0>"));
        // Also leaves the player playing, which spares the next test from opening the station
        // again.
        QVERIFY(client_.call(Player + QStringLiteral(".Play")));
        QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Playing, WaitMs);
    }

    void playPauseHoldsTheSoundAndResumesIt()
    {
        playTheStation();
        QVERIFY(client_.call(Player + QStringLiteral(".PlayPause")));
        QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Paused, WaitMs);
        QCOMPARE(client_.ask({QStringLiteral("status")}), QStringLiteral("Paused"));
        // Paused, the player decodes nothing more: the file stops growing.
        const qint64 atPause = pcmBytes();
        QTest::qWait(1000);
        // Some growth is allowed for sound still on its way at the pause. The limit is half as
        // many bytes as there are samples in a second: a rate of 48000, for example, would allow
        // fewer than 24000 bytes.
        QVERIFY2(pcmBytes() - atPause < AudioOutput::PcmSampleRate * 2 / 4,
                 qPrintable(QStringLiteral("%1 bytes more").arg(pcmBytes() - atPause)));

        // Measured again, so that bytes that came in during the wait are not counted as resumed
        // sound.
        const qint64 atResume = pcmBytes();
        QVERIFY(client_.call(Player + QStringLiteral(".PlayPause")));
        QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Playing, WaitMs);
        // The file has to grow by more bytes than there are samples in a second, well above what
        // was tolerated during the pause.
        QTRY_VERIFY_WITH_TIMEOUT(pcmBytes() > atResume + AudioOutput::PcmSampleRate, WaitMs);
        QVERIFY(holdsTone());
    }

    void playAndPauseDoNotToggle()
    {
        playTheStation();
        // The second round sends Pause to a paused player; a command that toggled would start it
        // again.
        for (int twice = 0; twice < 2; ++twice) {
            QVERIFY(client_.call(Player + QStringLiteral(".Pause")));
            QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Paused, WaitMs);
        }
        // The second round's comparison can succeed at once on the old state, so a late change
        // gets time to show before the state is checked again.
        QTest::qWait(300);
        QCOMPARE(player().state(), PlayerState::Paused);
        for (int twice = 0; twice < 2; ++twice) {
            QVERIFY(client_.call(Player + QStringLiteral(".Play")));
            QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Playing, WaitMs);
        }
        QTest::qWait(300);
        QCOMPARE(player().state(), PlayerState::Playing);
    }

    void volumeMovesTheSlider_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<int>("slider");
        QTest::newRow("0.2") << "<0.2>" << 20;
        // 0.876 is 87.6 on the slider and has to be rounded to 88, not cut to 87.
        QTest::newRow("0.876") << "<0.876>" << 88;
        // Values outside 0 to 1 are moved to the nearer end instead of being refused.
        QTest::newRow("above 1") << "<1.5>" << 100;
        QTest::newRow("below 0") << "<-0.3>" << 0;
    }
    void volumeMovesTheSlider()
    {
        QFETCH(QString, volume);
        QFETCH(int, slider);
        playTheStation();
        QVERIFY(client_.setProperty(Player, QStringLiteral("Volume"), volume));
        // The fetched number hides the method of the same name, hence the explicit this.
        QCOMPARE(this->slider().value(), slider);
        QCOMPARE(player().volume(), slider);
        const QString read = client_.property(Player, QStringLiteral("Volume"));
        // What is read back is the slider's position, not the number that was set: after 0.876 the
        // bus reports 0.88.
        QCOMPARE(read.mid(1, read.size() - 2).toDouble(), slider / 100.0);
    }

    void theVolumeFollowsTheSliderBothWays()
    {
        playTheStation();
        PropertiesWatch watch(client_);
        QString error;
        QVERIFY2(watch.start(&error), qPrintable(error));
        // The last row of the test before left the slider at 0, so both 20 here and 100 below are
        // real changes; setting a slider to the value it already has announces nothing.
        QVERIFY(client_.tell({QStringLiteral("volume"), QStringLiteral("0.2")}));
        QTRY_COMPARE_WITH_TIMEOUT(slider().value(), 20, WaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(AnnouncedVolumes(watch.changes()).contains(0.2),
                                  qPrintable(watch.changes().join(u'\n')), WaitMs);

        // The user drags the slider: the desktop hears of it unasked.
        QTest::keyClick(&slider(), Qt::Key_End);
        QCOMPARE(slider().value(), 100);
        QTRY_VERIFY2_WITH_TIMEOUT(AnnouncedVolumes(watch.changes()).contains(1.0),
                                  qPrintable(watch.changes().join(u'\n')), WaitMs);
        QCOMPARE(client_.ask({QStringLiteral("volume")}).toDouble(), 1.0);
    }

    void stopEndsTheStreamAndPlayOpensItAgain()
    {
        playTheStation();
        QVERIFY(client_.call(Player + QStringLiteral(".Stop")));
        QTRY_COMPARE_WITH_TIMEOUT(player().state(), PlayerState::Stopped, WaitMs);
        QCOMPARE(client_.ask({QStringLiteral("status")}), QStringLiteral("Stopped"));
        // Stopping has to close the connection as well, which a pause would not show; the
        // connections counted are those of this process to the server's port.
        QTRY_COMPARE_WITH_TIMEOUT(OwnConnectionsTo(icecast_.port()), 0, WaitMs);
        // The station stays chosen after a stop, so that Play can open it again.
        QCOMPARE(client_.property(Player, QStringLiteral("CanPlay")), QStringLiteral("<true>"));

        QVERIFY(client_.call(Player + QStringLiteral(".Play")));
        QTRY_VERIFY_WITH_TIMEOUT(player().state() == PlayerState::Playing && holdsTone(), WaitMs);
    }

    void nextPreviousAndSeekLeaveTheStreamPlaying()
    {
        playTheStation();
        QVERIFY(client_.call(Player + QStringLiteral(".Next")));
        QVERIFY(client_.call(Player + QStringLiteral(".Previous")));
        // MPRIS counts the offset in microseconds, so this asks for ten seconds forward.
        QVERIFY(client_.call(Player + QStringLiteral(".Seek"), {QStringLiteral("10000000")}));
        // Gives a wrongly obeyed command time to show before the state is checked.
        QTest::qWait(300);
        QCOMPARE(player().state(), PlayerState::Playing);
        // A count of one means that the stream is still connected and that no second one was
        // opened beside it.
        QCOMPARE(OwnConnectionsTo(icecast_.port()), 1);
    }

    void raiseBringsBackTheMinimizedWindow()
    {
        window_->showMinimized();
        // The window must really be minimized first, or the check after Raise could pass without
        // Raise doing anything.
        QTRY_VERIFY(window_->isMinimized());
        QVERIFY(client_.call(Root + QStringLiteral(".Raise")));
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isMinimized() && window_->isVisible(), WaitMs);
    }

    void quitClosesTheWindowAsItsCloseButtonDoes()
    {
        playTheStation();
        // With the modal About window open, that one goes too: the program ends.
        bool quitAnswered = false;
        // The outcomes are kept in variables and verified after the dialog has gone, because a
        // failed QVERIFY would leave only the lambda.
        bool aboutClosed = false;
        // The first function opens the modal window and the second runs while it is showing, so
        // Quit arrives inside the dialog's own event loop.
        const Showing showing =
            showAndInspect([&] { emit window_->Label3().Click(); },
                           [&](QWidget* about) {
                               // The window may be hidden or deleted by the quit; the guarded
                               // pointer turns null on deletion, so both count as closed.
                               QPointer<QWidget> shown(about);
                               quitAnswered = client_.call(Root + QStringLiteral(".Quit"));
                               aboutClosed = QTest::qWaitFor(
                                   [&] { return !shown || !shown->isVisible(); }, WaitMs);
                           });
        QVERIFY(showing.shown);
        QVERIFY(quitAnswered);
        QVERIFY(aboutClosed);
        // The main window follows the dialog, so its disappearance is awaited and not expected at
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), WaitMs);
        // The window's close procedure closed the player, as it does for the close button.
        QCOMPARE(player().state(), PlayerState::Stopped);
        QVERIFY(player().nowPlaying().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(OwnConnectionsTo(icecast_.port()), 0, WaitMs);
        // Quitting must ask or report nothing, even while a station plays.
        QVERIFY(messages_.shown.isEmpty());
    }
};

// The window, slider and tool tips are real widgets in this process, so the test needs a
// QApplication.
QTEST_MAIN(MprisServiceTest)
#include "tst_mpris_service.moc"
