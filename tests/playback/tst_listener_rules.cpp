// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/ListenerRules.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

#include <utility>

using namespace ambrelle;

// Checks the rules that choose the player's next action against a table in a text file, and the
// rule that tells a stream's kind from the engine's facts. TableRows() reads the file, and the
// maps below turn its words into enum values. One test feeds each cell to decide(), while another
// checks that the file has one line for each pair of a listed state and an event, and no others.
// The rules are called directly with values built here, so no player, engine or clock takes part.
Q_DECLARE_METATYPE(ambrelle::Situation)
Q_DECLARE_METATYPE(ambrelle::StreamKind)
Q_DECLARE_METATYPE(ambrelle::Event)
Q_DECLARE_METATYPE(ambrelle::Action)

namespace {

// The first word of a state. These maps are also the check on spelling: a word that is not a key
// fails the test, where a plain lookup would quietly give a default value.
const QHash<QString, Listener> Listeners{
    {"play", Listener::Play}, {"pause", Listener::Pause}, {"stop", Listener::Stop}};
const QHash<QString, Phase> Phases{{"idle", Phase::Idle},
                                   {"resolving", Phase::Resolving},
                                   {"connecting", Phase::Connecting},
                                   {"playing", Phase::Playing},
                                   {"adrift", Phase::Adrift},
                                   {"waiting", Phase::Waiting},
                                   {"silenced", Phase::Silenced},
                                   {"let-go", Phase::LetGo}};
const QHash<QString, Heard> Hearings{{"never", Heard::Never}, {"played", Heard::Played}};
// "any": the answer does not depend on it.
const QHash<QString, QList<Tries>> TriesLeft{
    {"left", {Tries::Left}}, {"spent", {Tries::Spent}}, {"any", {Tries::Left, Tries::Spent}}};
// Besides translating words, this is the list of events that the completeness check walks through.
// A new event has to be added here, or its missing lines go unnoticed.
const QHash<QString, Event> Events{{"play", Event::Play},
                                   {"pause", Event::Pause},
                                   {"stop", Event::Stop},
                                   {"switch", Event::Switch},
                                   {"started", Event::Started},
                                   {"stalled", Event::Stalled},
                                   {"ended", Event::Ended},
                                   {"ended-short", Event::EndedShort},
                                   {"failed-transient", Event::FailedTransient},
                                   {"failed-not-found", Event::FailedNotFound},
                                   {"failed-refused", Event::FailedRefused},
                                   {"failed-here", Event::FailedHere},
                                   {"sound-lost", Event::SoundLost},
                                   {"network-lost", Event::NetworkLost},
                                   {"network-back", Event::NetworkBack},
                                   {"sleep", Event::Sleep},
                                   {"wake", Event::Wake},
                                   {"sound-back", Event::SoundBack},
                                   {"pause-outlived-cache", Event::PauseOutlivedCache},
                                   {"reopen-due", Event::ReopenDue}};
// The words allowed in the last four columns of a line, one for each kind of stream.
const QHash<QString, Action> Actions{{"nothing", Action::Nothing},
                                     {"hold", Action::Hold},
                                     {"unpause", Action::Unpause},
                                     {"open-afresh", Action::OpenAfresh},
                                     {"retry-now", Action::RetryNow},
                                     {"retry-after-wake", Action::RetryAfterWake},
                                     {"try-next-address", Action::TryNextAddress},
                                     {"reconnect-now", Action::ReconnectNow},
                                     {"resume-at-position", Action::ResumeAtPosition},
                                     {"reconnect-on-schedule", Action::ReconnectOnSchedule},
                                     {"reconnect-after-wake", Action::ReconnectAfterWake},
                                     {"wait-for-sound", Action::WaitForSound},
                                     {"let-go", Action::LetGo},
                                     {"end", Action::End},
                                     {"end-with-message", Action::EndWithMessage}};
// The table's columns, in its order.
const std::pair<const char*, StreamKind> Kinds[] = {{"unknown", StreamKind::Unknown},
                                                    {"live", StreamKind::Live},
                                                    {"network-file", StreamKind::NetworkFile},
                                                    {"local-file", StreamKind::LocalFile}};
// Has to equal the length of Kinds, as it bounds the loop over them and is the number of actions a
// line must have.
constexpr int KindCount = 4;

// The states a station can be in. A stop leaves nothing open; only a station
// that the listener plays reconnects or waits for its sound, only a paused
// one is let go; a playlist is read only before the station has played, and
// a station that played has its addresses counted anew at each reconnection.
// A file that ended leaves the listener's play or pause as it was.
const QStringList States{
    "stop idle never any",         "play idle never any",         "pause idle never any",
    "play resolving never left",   "play resolving never spent",  "pause resolving never left",
    "pause resolving never spent", "play connecting never left",  "play connecting never spent",
    "play connecting played any",  "pause connecting never left", "pause connecting never spent",
    "play playing played any",     "play adrift played any",      "play waiting played any",
    "pause playing played any",    "pause adrift played any",     "pause waiting played any",
    "play silenced never any",     "play silenced played any",    "pause let-go never any",
    "pause let-go played any"};

// One line of the table: state holds its first four words joined by single spaces, the same form
// as the entries of States, and actions holds one word per kind in the order of Kinds.
struct Row {
    QString state, event;
    QStringList actions;
};

QList<Row> TableRows()
{
    QFile file(QStringLiteral(AMBRELLE_TEST_DATA_DIR "/listener-rules.txt"));
    // A file that cannot be opened looks like an empty table. Both tests that read it fail on
    // that: one asks for rows, the other misses its first cell.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<Row> rows;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Runs of spaces count as one, so the columns of the file can be lined up.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // In "play playing played any stalled" followed by four actions, the first four words are
        // the state, the fifth is the event and the rest are the answers. A line that is too short
        // gives an empty event or too few actions rather than reading past its end, and the checks
        // on the rows catch it.
        rows.append({words.mid(0, 4).join(QLatin1Char(' ')), words.value(4), words.mid(5)});
    }
    return rows;
}

} // namespace

class ListenerRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // One row per cell: the state before the event, the event, and the answer.
    void every_state_answers_every_event_data()
    {
        QTest::addColumn<Situation>("now");
        QTest::addColumn<Event>("event");
        QTest::addColumn<Action>("expected");
        const QList<Row> rows = TableRows();
        // Without this, a table that could not be read would give no cells to check.
        QVERIFY(!rows.isEmpty());
        for (const Row& row : rows) {
            const QStringList state = row.state.split(QLatin1Char(' '));
            // Missing words read as empty strings here, which are in none of the maps. Once this
            // has passed, the state has at least four words and the at() calls below stay in
            // range.
            QVERIFY2(Listeners.contains(state.value(0)) && Phases.contains(state.value(1)) &&
                         Hearings.contains(state.value(2)) && TriesLeft.contains(state.value(3)) &&
                         Events.contains(row.event) && row.actions.size() == KindCount,
                     qPrintable(row.state + ' ' + row.event));
            for (int k = 0; k < KindCount; ++k) {
                QVERIFY2(Actions.contains(row.actions.at(k)), qPrintable(row.actions.at(k)));
                // "any" is tested as a claim, not taken on trust: both values of tries must give
                // the same action. Such a line makes 4 x 2 = 8 data rows, one with "left" or
                // "spent" makes 4.
                for (const Tries tries : TriesLeft.value(state.at(3))) {
                    Situation now;
                    now.wants = Listeners.value(state.at(0));
                    now.kind = Kinds[k].second;
                    now.now = Phases.value(state.at(1));
                    now.heard = Hearings.value(state.at(2));
                    now.tries = tries;
                    // The kind and the tries are part of the name because one line of the table
                    // makes several rows, and a failure should say which of them it was.
                    QTest::addRow("%s %s, %s, tries %s", qPrintable(row.state),
                                  qPrintable(row.event), Kinds[k].first,
                                  tries == Tries::Left ? "left" : "spent")
                        << now << Events.value(row.event) << Actions.value(row.actions.at(k));
                }
            }
        }
    }
    void every_state_answers_every_event()
    {
        QFETCH(Situation, now);
        QFETCH(Event, event);
        QFETCH(Action, expected);
        // The answer may depend only on the situation and the event passed in, which is what lets
        // a table describe it in full.
        QCOMPARE(decide(now, event), expected);
    }

    // A new event or state is a new line of the table, not a case left out.
    void the_table_has_each_cell_once()
    {
        // Counts the lines for each pair of state and event, so a pair written twice shows as 2
        // and is not simply overwritten.
        QHash<QString, int> seen;
        for (const Row& row : TableRows())
            ++seen[row.state + ' ' + row.event];
        for (const QString& state : States)
            for (auto event = Events.cbegin(); event != Events.cend(); ++event) {
                const QString cell = state + ' ' + event.key();
                // A count of 0 is a cell left out and 2 or more is one given twice. With 22 states
                // and 20 events, the table needs 440 lines.
                QVERIFY2(seen.value(cell) == 1, qPrintable(cell));
                // Taking out what was expected leaves only the lines whose state or event is not
                // listed here.
                seen.remove(cell);
            }
        // What is left over is a misspelt line or a state missing from States, and the message
        // names each one.
        QVERIFY2(seen.isEmpty(), qPrintable(QStringList(seen.keys()).join(", ")));
    }

    void what_the_stream_is_comes_from_what_the_engine_reports_data()
    {
        QTest::addColumn<bool>("viaNetwork");
        QTest::addColumn<bool>("seekable");
        // In bytes, with -1 for a stream that gives no length.
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<StreamKind>("expected");
        QTest::newRow("a station: no length, no seeking")
            << true << false << -1LL << StreamKind::Live;
        QTest::newRow("a recording with byte ranges")
            << true << true << 4000000LL << StreamKind::NetworkFile;
        // Either sign is enough for a file on the network: this row has only seeking, the next has
        // only a length. A live station has neither.
        QTest::newRow("seekable with no length") << true << true << -1LL << StreamKind::NetworkFile;
        QTest::newRow("a length without ranges ends as a file")
            << true << false << 4000000LL << StreamKind::NetworkFile;
        // The same facts as the recording with byte ranges except for viaNetwork, which alone
        // decides between the two kinds of file.
        QTest::newRow("a file on this machine")
            << false << true << 4000000LL << StreamKind::LocalFile;
        QTest::newRow("nothing said yet") << false << false << -1LL << StreamKind::Unknown;
    }
    void what_the_stream_is_comes_from_what_the_engine_reports()
    {
        QFETCH(bool, viaNetwork);
        QFETCH(bool, seekable);
        QFETCH(qint64, fileSize);
        QFETCH(StreamKind, expected);
        StreamFacts facts;
        // Only the row that expects Unknown leaves this false, so that row stands for an engine
        // that has not reported yet.
        facts.known = expected != StreamKind::Unknown;
        facts.viaNetwork = viaNetwork;
        facts.seekable = seekable;
        facts.fileSize = fileSize;
        QCOMPARE(KindOf(facts), expected);
    }
};

// No application object is created: these tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(ListenerRulesTest)
#include "tst_listener_rules.moc"
