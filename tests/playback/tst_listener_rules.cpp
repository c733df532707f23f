// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/session/ListenerRules.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

#include <utility>

using namespace ambrelle;

// Checks decide() against a text table with one line per listener wish, phase and event, and
// KindOf() against rows written here. TableRows() splits the file into words, the hashes turn
// those words into enum values, and each line becomes three test rows, one per stream kind. A
// separate test counts the lines, so a cell that is missing, doubled or outside the known states
// fails even where the answers agree. The metatype declarations let the enums pass through QTest's
// data columns.
Q_DECLARE_METATYPE(ambrelle::Listener)
Q_DECLARE_METATYPE(ambrelle::StreamKind)
Q_DECLARE_METATYPE(ambrelle::Phase)
Q_DECLARE_METATYPE(ambrelle::Event)
Q_DECLARE_METATYPE(ambrelle::Action)

namespace {

// The words of the table file, matched exactly and by case. A word that is in the file but not in
// these hashes fails the data function, so a new enum value needs its word here before the table
// can use it.
const QHash<QString, Listener> Listeners{
    {"play", Listener::Play}, {"pause", Listener::Pause}, {"stop", Listener::Stop}};
const QHash<QString, Phase> Phases{
    {"idle", Phase::Idle},       {"connecting", Phase::Connecting},
    {"playing", Phase::Playing}, {"adrift", Phase::Adrift},
    {"waiting", Phase::Waiting}, {"reconnecting", Phase::Reconnecting},
    {"let-go", Phase::LetGo}};
// Besides translating words, these keys are the list of events that the_table_has_each_cell_once()
// asks for in each state. One more event here asks for eleven more lines in the table, one per
// entry of States.
const QHash<QString, Event> Events{{"play", Event::Play},
                                   {"pause", Event::Pause},
                                   {"stop", Event::Stop},
                                   {"switch", Event::Switch},
                                   {"started", Event::Started},
                                   {"stalled", Event::Stalled},
                                   {"ended", Event::Ended},
                                   {"failed-transient", Event::FailedTransient},
                                   {"failed-not-found", Event::FailedNotFound},
                                   {"failed-refused", Event::FailedRefused},
                                   {"failed-here", Event::FailedHere},
                                   {"network-lost", Event::NetworkLost},
                                   {"network-back", Event::NetworkBack},
                                   {"sleep", Event::Sleep},
                                   {"wake", Event::Wake},
                                   {"pause-outlived-cache", Event::PauseOutlivedCache},
                                   {"reopen-due", Event::ReopenDue}};
const QHash<QString, Action> Actions{{"nothing", Action::Nothing},
                                     {"hold", Action::Hold},
                                     {"unpause", Action::Unpause},
                                     {"reopen-now", Action::ReopenNow},
                                     {"reopen-on-schedule", Action::ReopenOnSchedule},
                                     {"resume-at-position", Action::ResumeAtPosition},
                                     {"next-address", Action::NextAddress},
                                     {"let-go", Action::LetGo},
                                     {"end", Action::End},
                                     {"end-with-message", Action::EndWithMessage}};
// The table's columns, in its order.
const std::pair<const char*, StreamKind> Kinds[] = {{"live", StreamKind::Live},
                                                    {"network-file", StreamKind::NetworkFile},
                                                    {"local-file", StreamKind::LocalFile}};

// The states a station can be in: a stop leaves nothing open, and only a
// station that the listener plays reconnects, only a paused one is let go.
const QStringList States{"stop idle",    "play connecting",   "play playing",     "play adrift",
                         "play waiting", "play reconnecting", "pause connecting", "pause playing",
                         "pause adrift", "pause waiting",     "pause let-go"};

struct Row {
    QString listener, phase, event;
    QStringList actions;
};

// Gives an empty list both when the file cannot be opened and when it holds no rows. The callers
// turn that into a failure; otherwise an absent table would pass as one with nothing to check.
QList<Row> TableRows()
{
    QFile file(QStringLiteral(AMBRELLE_TEST_DATA_DIR "/listener-rules.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<Row> rows;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // value() gives an empty string for a word that is not there, and mid(3) an empty list, so
        // a short line stays a row and fails the data function's checks instead of vanishing.
        // Extra words stay too and make the number of actions differ from three.
        rows.append({words.value(0), words.value(1), words.value(2), words.mid(3)});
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
        QTest::addColumn<Listener>("wants");
        QTest::addColumn<StreamKind>("kind");
        QTest::addColumn<Phase>("now");
        QTest::addColumn<Event>("event");
        QTest::addColumn<Action>("expected");
        const QList<Row> rows = TableRows();
        QVERIFY(!rows.isEmpty());
        for (const Row& row : rows) {
            QVERIFY2(Listeners.contains(row.listener) && Phases.contains(row.phase) &&
                         Events.contains(row.event) && row.actions.size() == 3,
                     qPrintable(row.listener + ' ' + row.phase + ' ' + row.event));
            // k picks both the action and its stream kind, so the fourth word of a line is the
            // answer for "live". The line for "play playing stalled" gives the rows "play playing
            // stalled, live", then "network-file" and "local-file".
            for (int k = 0; k < 3; ++k) {
                QVERIFY2(Actions.contains(row.actions.at(k)), qPrintable(row.actions.at(k)));
                QTest::addRow("%s %s %s, %s", qPrintable(row.listener), qPrintable(row.phase),
                              qPrintable(row.event), Kinds[k].first)
                    << Listeners.value(row.listener) << Kinds[k].second << Phases.value(row.phase)
                    << Events.value(row.event) << Actions.value(row.actions.at(k));
            }
        }
    }
    void every_state_answers_every_event()
    {
        QFETCH(Listener, wants);
        QFETCH(StreamKind, kind);
        QFETCH(Phase, now);
        QFETCH(Event, event);
        QFETCH(Action, expected);
        QCOMPARE(decide(wants, kind, now, event), expected);
    }

    // A new event or state is a new line of the table, not a case left out.
    void the_table_has_each_cell_once()
    {
        QHash<QString, int> seen;
        for (const Row& row : TableRows())
            ++seen[row.listener + ' ' + row.phase + ' ' + row.event];
        for (const QString& state : States)
            for (auto event = Events.cbegin(); event != Events.cend(); ++event) {
                const QString cell = state + ' ' + event.key();
                // A missing cell counts 0 and a doubled one 2, so both fail here; 11 states by 17
                // events ask for 187 lines. Removing each checked cell leaves only lines for
                // states or events not listed, such as "stop playing wake", for the last check to
                // report.
                QVERIFY2(seen.value(cell) == 1, qPrintable(cell));
                seen.remove(cell);
            }
        QVERIFY2(seen.isEmpty(), qPrintable(QStringList(seen.keys()).join(", ")));
    }

    // Off the network the kind is a local file. On it, either seeking or a known length is enough
    // for a network file, and only a stream with neither is live.
    void what_the_stream_is_comes_from_what_the_engine_reports_data()
    {
        QTest::addColumn<bool>("viaNetwork");
        QTest::addColumn<bool>("seekable");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<StreamKind>("expected");
        // The LL suffix matters: QTest stores a value under its exact type, and a plain int would
        // not match the qint64 column.
        QTest::newRow("a station: no length, no seeking")
            << true << false << -1LL << StreamKind::Live;
        QTest::newRow("a recording with byte ranges")
            << true << true << 4000000LL << StreamKind::NetworkFile;
        QTest::newRow("seekable with no length") << true << true << -1LL << StreamKind::NetworkFile;
        QTest::newRow("a length without ranges ends as a file")
            << true << false << 4000000LL << StreamKind::NetworkFile;
        QTest::newRow("a file on this machine")
            << false << true << 4000000LL << StreamKind::LocalFile;
    }
    void what_the_stream_is_comes_from_what_the_engine_reports()
    {
        QFETCH(bool, viaNetwork);
        QFETCH(bool, seekable);
        QFETCH(qint64, fileSize);
        QFETCH(StreamKind, expected);
        StreamFacts facts;
        facts.known = true;
        facts.viaNetwork = viaNetwork;
        facts.seekable = seekable;
        facts.fileSize = fileSize;
        QCOMPARE(KindOf(facts), expected);
    }
};

// Runs without an application object, so nothing tested here may depend on one or on an event
// loop.
QTEST_APPLESS_MAIN(ListenerRulesTest)
#include "tst_listener_rules.moc"
