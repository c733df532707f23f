// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/ProductTitle.h"
#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/InstalledProgram.h"
#include "tests/e2e/MainWindowShot.h"
#include "tests/e2e/ProgramStart.h"
#include "tests/support/AtspiClient.h"
#include "tests/support/EndWithThisProcess.h"
#include "tests/support/FloodServer.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <algorithm>

#include <unistd.h>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

constexpr int WaitMs = 20000;
const QString Mount = QStringLiteral("/tone.mp3");
const QString Title = QStringLiteral("Sine for the reader");
const QString Flood = QStringLiteral("/flood.mp3");
const QByteArray FloodTitle = "Flood";
// A metadata block every 160 bytes of a 128 kbit/s stream: a hundred titles a second.
constexpr int FloodMetaInterval = 160;
// How long the flood is listened to, and the least time between two of its titles told.
constexpr int FloodMs = 10000;
constexpr int FloodPaceMs = 3000;

// What Orca says, and when it says it.
struct Utterance {
    QTime at;
    QString words;
};

} // namespace

// The installed program with Orca, the desktop's screen reader, listening as a
// listener would have it: what Orca says is read from its own debug log, and
// its speech goes nowhere.
class ProgramWithOrcaTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void orcaSaysWhatTheWindowShows();
    void aFloodOfTitlesIsToldAtAListenersPace();
    void aboutOpenedByAClickIsSpoken();

private:
    // Orca's utterances since the last mark, one per line.
    QStringList spokenSinceMark() const;
    void mark() { marked_ = spoken().size(); }
    QStringList spoken() const;
    QList<Utterance> utterances() const;
    QProcessEnvironment programEnvironment() const;
    bool waitForSpeech(const QString& words, QStringList* heard) const;
    QStringList windowEventsInOrcaLog() const;
    QString orcaLog() const { return orcaHome_.filePath(QStringLiteral("orca.log")); }

    DesktopSession session_;
    IcecastServer icecast_;
    LocalHttpServer http_;
    AtspiClient reader_;
    QTemporaryDir orcaHome_;
    QProcess orca_;
    qsizetype marked_ = 0;
};

void ProgramWithOrcaTest::initTestCase()
{
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    QVERIFY2(icecast_.start({{Mount, ToneCodec::Mp3, 440, "Tone in MP3", {}, {}}}, &error),
             qPrintable(error));
    QVERIFY(icecast_.setTitle(Mount, Title));
    QVERIFY(http_.start());
    LocalHttpServer::Stream flood;
    flood.audio = EncodeMp3Tone(440, 10, 128);
    QVERIFY(!flood.audio.isEmpty());
    flood.icyTitle = FloodTitle;
    flood.numberTitles = true;
    flood.icyMetaInterval = FloodMetaInterval;
    http_.serveStream(Flood, flood);
    // Starts the accessibility bus and says that a screen reader runs.
    QVERIFY2(reader_.connectToBus(
                 session_.programEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")), &error),
             qPrintable(error));

    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("HOME"), orcaHome_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), orcaHome_.filePath("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), orcaHome_.filePath("data"));
    // Orca writes its log through a buffer: line by line, it can be read as it speaks.
    QVERIFY(QDir().mkpath(orcaHome_.filePath("prefs")));
    QFile customizations(orcaHome_.filePath("prefs/orca-customizations.py"));
    QVERIFY(customizations.open(QIODevice::WriteOnly));
    customizations.write("import orca.debug\n"
                         "if orca.debug.debugFile:\n"
                         "    orca.debug.debugFile.reconfigure(line_buffering=True)\n");
    customizations.close();
    orca_.setProcessEnvironment(environment);
    orca_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    orca_.setStandardOutputFile(QProcess::nullDevice());
    EndWithThisProcess(orca_);
    // Orca kills every other Orca of this user as it starts with --replace, and
    // without it refuses to start beside one: two test runs on one machine would
    // end each other's. In a PID namespace of its own it sees no other, and no
    // other sees it. The user stays who it is, so the buses still know it.
    // No speech server: every utterance is still written to the debug log.
    orca_.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-user=%1").arg(geteuid()),
                 QStringLiteral("--map-group=%1").arg(getegid()), QStringLiteral("--pid"),
                 QStringLiteral("--fork"), QStringLiteral("--kill-child"),
                 QStringLiteral("--mount-proc"), QStringLiteral("--"), QStringLiteral("orca"),
                 QStringLiteral("--disable"), QStringLiteral("speech"), QStringLiteral("--disable"),
                 QStringLiteral("braille"), QStringLiteral("--user-prefs"),
                 orcaHome_.filePath("prefs"), QStringLiteral("--debug-file"), orcaLog()});
    QVERIFY2(orca_.waitForStarted(), qPrintable(orca_.errorString()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     QFile log(orcaLog());
                     return log.open(QIODevice::ReadOnly) &&
                            log.readAll().contains("ORCA: Startup complete notification made");
                 },
                 WaitMs),
             "Orca never started");
}

void ProgramWithOrcaTest::cleanupTestCase()
{
    orca_.terminate();
    if (!orca_.waitForFinished(5000))
        orca_.kill();
}

QList<Utterance> ProgramWithOrcaTest::utterances() const
{
    QFile log(orcaLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // "HH:MM:SS.micro - SPEECH OUTPUT: 'words'" and the voice's settings after it.
    static const QRegularExpression utterance(QStringLiteral(
        "^(\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d* - SPEECH OUTPUT: '(.*?)' ?(?:voice=\\S+)?\\{'"));
    QList<Utterance> said;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = utterance.match(QString::fromUtf8(line));
        if (match.hasMatch())
            said << Utterance{QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz")),
                              match.captured(2)};
    }
    return said;
}

QStringList ProgramWithOrcaTest::spoken() const
{
    QStringList said;
    for (const Utterance& utterance : utterances())
        said << utterance.words;
    return said;
}

QProcessEnvironment ProgramWithOrcaTest::programEnvironment() const
{
    QProcessEnvironment environment = session_.programEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

QStringList ProgramWithOrcaTest::spokenSinceMark() const
{
    return spoken().mid(marked_);
}

bool ProgramWithOrcaTest::waitForSpeech(const QString& words, QStringList* heard) const
{
    const bool said = QTest::qWaitFor(
        [&] {
            *heard = spokenSinceMark();
            return heard->join(u'\n').contains(words);
        },
        WaitMs);
    // One line each: QtTest cuts a failure's message short.
    if (!said) {
        qInfo("Orca's window events, the latest last:");
        for (const QString& event : windowEventsInOrcaLog())
            qInfo("%s", qPrintable(event));
    }
    return said;
}

// What Orca's event manager did with the window events and what it ignored, and
// what its script made of a window it was told of, the latest last: enough to
// tell an activation it missed from one it turned down or spoke late.
QStringList ProgramWithOrcaTest::windowEventsInOrcaLog() const
{
    QFile log(orcaLog());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    static const QByteArrayList windowVerdicts{"can be active window", "is not active and showing",
                                               "Event is for active window",
                                               "Likely from key grab"};
    QStringList events;
    QByteArray previous;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.contains("EVENT MANAGER:")) {
            if (line.contains("Ignoring because") && !previous.contains("window:"))
                events << QString::fromUtf8(previous);
            if ((line.contains("window:") && !line.contains("registering listener")) ||
                line.contains("Ignoring because"))
                events << QString::fromUtf8(line);
            previous = line;
        } else if (std::any_of(windowVerdicts.cbegin(), windowVerdicts.cend(),
                               [&](const QByteArray& verdict) { return line.contains(verdict); })) {
            events << QString::fromUtf8(line);
        }
    }
    constexpr qsizetype Shown = 30;
    return events.mid(std::max<qsizetype>(0, events.size() - Shown));
}

void ProgramWithOrcaTest::orcaSaysWhatTheWindowShows()
{
    const QString playing = icecast_.url(Mount);
    const QString unanswered =
        QStringLiteral("http://127.0.0.1:%1/gone.mp3").arg(FreeLoopbackPort());
    const QByteArray stations =
        "Orca Alpha'#^#'Harbour Town'#^#'Music'#^#'RD'#^#'" + playing.toUtf8() +
        "$*^*$Orca Beta'#^#'Hill Town'#^#'Talk'#^#'RD'#^#'" + playing.toUtf8() +
        "$*^*$Orca Gamma'#^#'Far Town'#^#'News'#^#'IN'#^#'" + unanswered.toUtf8();
    InstalledProgram program;
    QString error;
    mark();
    const QString window =
        StartProgramWithStationsDrawn(program, session_, stations, programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    QVERIFY(session_.key(window, QStringLiteral("shift")));
    QStringList heard;
    const QString title = QString::fromUtf16(ProductTitle);
    QVERIFY2(waitForSpeech(title, &heard), qPrintable(heard.join(u'\n')));

    // The player's menu from the keyboard: its first item is read.
    mark();
    QVERIFY(session_.key(window, QStringLiteral("Menu")));
    QVERIFY2(waitForSpeech(QStringLiteral("Play"), &heard), qPrintable(heard.join(u'\n')));
    QVERIFY(session_.key(window, QStringLiteral("Escape")));
    // Qt hands each key to the screen reader first and waits a while for its
    // answer; a key sent while Orca is still busy with the last can be lost.
    QVERIFY2(waitForSpeech(QStringLiteral("escape"), &heard), qPrintable(heard.join(u'\n')));

    // To the table, on the last row the loader wrote, then up to the one before:
    // each read with its glyph in words, and never its address.
    mark();
    QVERIFY(session_.key(window, QStringLiteral("Tab")));
    QVERIFY2(waitForSpeech(QStringLiteral("Orca Gamma"), &heard), qPrintable(heard.join(u'\n')));
    // A busy Orca writes a row's cells one by one.
    QVERIFY2(waitForSpeech(QStringLiteral("Globe."), &heard), qPrintable(heard.join(u'\n')));
    mark();
    QVERIFY(session_.key(window, QStringLiteral("Up")));
    QVERIFY2(waitForSpeech(QStringLiteral("Orca Beta"), &heard), qPrintable(heard.join(u'\n')));
    QVERIFY2(waitForSpeech(QStringLiteral("Radio mast"), &heard), qPrintable(heard.join(u'\n')));

    // Played: the state the line settles on and the title are spoken, the focus
    // stays on the row, and the address is never read out. "Connecting…" comes
    // first, but a local station answers at once, and a busy Orca skips a
    // showing of the notice that a newer one follows: it catches up with the
    // state that holds.
    QVERIFY(session_.key(window, QStringLiteral("Return")));
    QVERIFY2(waitForSpeech(QStringLiteral("Playing"), &heard), qPrintable(heard.join(u'\n')));
    QVERIFY2(waitForSpeech(Title, &heard), qPrintable(heard.join(u'\n')));

    // A station that nothing answers: its error is spoken.
    QVERIFY(session_.key(window, QStringLiteral("Down")));
    QVERIFY(session_.key(window, QStringLiteral("Return")));
    QVERIFY2(waitForSpeech(QStringLiteral("Cannot connect"), &heard),
             qPrintable(heard.join(u'\n')));
    const QStringList sinceUp = spokenSinceMark();
    const QString everything = sinceUp.join(u'\n');
    QVERIFY2(!everything.contains(QStringLiteral("127.0.0.1")), qPrintable(everything));
    QVERIFY2(!everything.contains(QChar(0x00BB)), qPrintable(everything));
    // The row played is read once, when it is reached, and not again as it plays;
    // its first title once too.
    QVERIFY2(sinceUp.count(QStringLiteral("2.")) == 1, qPrintable(everything));
    QVERIFY2(sinceUp.filter(Title).size() == 1, qPrintable(everything));

    // About, opened by a click on the web address, is read as it opens.
    mark();
    QVERIFY(session_.click(window, MainWindowShot::labelPoint()));
    QVERIFY2(waitForSpeech(title + QStringLiteral(" dialog"), &heard),
             qPrintable(heard.join(u'\n')));
}

// A station that changes its title a hundred times a second: told the first,
// then never two within a few seconds, and still told what plays now.
void ProgramWithOrcaTest::aFloodOfTitlesIsToldAtAListenersPace()
{
    InstalledProgram program;
    QString error;
    const QString window = StartProgramWithStationsDrawn(
        program, session_, "Flood'#^#'Here'#^#'Music'#^#'RD'#^#'" + http_.url(Flood).toUtf8(),
        programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    mark();
    QVERIFY(session_.key(window, QStringLiteral("Tab")));
    QVERIFY(session_.key(window, QStringLiteral("Return")));
    const QRegularExpression floodTitle(QStringLiteral("\\b%1 (\\d+)").arg(FloodTitle));
    QList<Utterance> told;
    const auto titlesTold = [&] {
        told.clear();
        for (const Utterance& utterance : utterances().mid(marked_)) {
            if (floodTitle.match(utterance.words).hasMatch())
                told << utterance;
        }
        return told;
    };
    const auto heardAll = [&] {
        QStringList all;
        for (const Utterance& utterance : titlesTold())
            all << utterance.at.toString(QStringLiteral("HH:mm:ss.zzz ")) + utterance.words;
        return all.join(u'\n');
    };
    // Until the titles told span the time listened to.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     titlesTold();
                     return told.size() >= 2 && told.front().at.msecsTo(told.back().at) >= FloodMs;
                 },
                 FloodMs + 3 * WaitMs),
             qPrintable(heardAll()));
    int lastNumber = 0;
    for (qsizetype i = 0; i < told.size(); ++i) {
        const int number = floodTitle.match(told[i].words).captured(1).toInt();
        QVERIFY2(number > lastNumber, qPrintable(heardAll()));
        lastNumber = number;
        if (i > 0)
            QVERIFY2(told[i - 1].at.msecsTo(told[i].at) >= FloodPaceMs, qPrintable(heardAll()));
    }
    qInfo("%lld title notices in %d ms; the last told was title %d", told.size(),
          told.front().at.msecsTo(told.back().at), lastNumber);
}

// Straight after the start, with the focus on the player, as a mouse user
// opens it; the About window is read as it opens.
void ProgramWithOrcaTest::aboutOpenedByAClickIsSpoken()
{
    InstalledProgram program;
    QString error;
    mark();
    const QString window = StartProgramWithStationsDrawn(
        program, session_, "Here'#^#'There'#^#'Music'#^#'RD'#^#'" + icecast_.url(Mount).toUtf8(),
        programEnvironment(), &error);
    QVERIFY2(!window.isEmpty(), qPrintable(error));
    const QString title = QString::fromUtf16(ProductTitle);
    QStringList heard;
    QVERIFY2(waitForSpeech(QStringLiteral("Media player"), &heard), qPrintable(heard.join(u'\n')));
    mark();
    QVERIFY(session_.click(window, MainWindowShot::labelPoint()));
    QVERIFY2(waitForSpeech(title + QStringLiteral(" dialog"), &heard),
             qPrintable(heard.join(u'\n')));
}

QTEST_MAIN(ProgramWithOrcaTest)
#include "tst_e2e_orca.moc"
