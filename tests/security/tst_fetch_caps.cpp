// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/rules/PlaylistFile.h"
#include "playback/session/PlaylistFetcher.h"
#include "playback/view/WM.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"

#include <QSignalSpy>
#include <QTest>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// Must stay above MaxPlaylistEntries, or the playlist would end before the cap could be seen to
// work.
constexpr int EntryCount = 1000;
// An upper bound only: the waits end as soon as the outcome shows.
constexpr int WaitMs = 20000;

} // namespace

Q_DECLARE_METATYPE(PlaylistKind)

// What a stranger's server can make the player try is bounded: the head of a
// playlist, however long, and a few redirects, however many it sends.
class FetchCapsTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows, with request counts that add up per path. Each row therefore builds
    // paths of its own, from the extension or the number of redirects.
    LocalHttpServer http_;

    // Sums over the whole list, not just its head, so a request far down is found and a repeated
    // one counts twice. The path pattern must match the one the test writes into the playlist.
    int entryRequests(const QString& prefix) const
    {
        int requests = 0;
        for (int i = 0; i < EntryCount; ++i)
            requests += http_.requests(QStringLiteral("/%1-%2.mp3").arg(prefix).arg(i));
        return requests;
    }

private slots:
    void initTestCase() { QVERIFY(http_.start()); }

    // Each entry answers 404 at once: a player that went down the whole list
    // would ask for all of them.
    void a_long_playlist_is_tried_only_at_its_head_data()
    {
        QTest::addColumn<PlaylistKind>("kind");
        QTest::addColumn<QString>("extension");
        QTest::newRow("pls") << PlaylistKind::Pls << ".pls";
        QTest::newRow("m3u") << PlaylistKind::M3u << ".m3u";
        QTest::newRow("asx") << PlaylistKind::Asx << ".asx";
        QTest::newRow("xspf") << PlaylistKind::Xspf << ".xspf";
    }
    void a_long_playlist_is_tried_only_at_its_head()
    {
        QFETCH(PlaylistKind, kind);
        QFETCH(QString, extension);
        // For ".pls" this gives "gonepls", so the entries run from /gonepls-0.mp3 to
        // /gonepls-999.mp3. None of them is served.
        const QString prefix = QStringLiteral("gone") + extension.mid(1);
        QStringList entries;
        for (int i = 0; i < EntryCount; ++i)
            entries << http_.url(QStringLiteral("/%1-%2.mp3").arg(prefix).arg(i));
        const QString path = QStringLiteral("/long") + extension;
        // The content type is the same for all four kinds, so it cannot tell the player which
        // format it has.
        http_.serve(path, PlaylistText(kind, entries), "text/plain");

        WM player(MpvEngineFactory(AudioOutput::discard()));
        player.setURL(http_.url(path));
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlayerState::Failed, WaitMs);
        // The entries' own error must surface, which shows that the playlist was read and its
        // entries were tried.
        QCOMPARE(player.stateText(), QStringLiteral("Not found (404)"));
        // What the engine may still have had in hand would show by now.
        QTest::qWait(500);
        qInfo("%d of %d entries asked for", entryRequests(prefix), EntryCount);
        // Equality checks both sides: more requests would break the cap, fewer would mean that the
        // player gave up on entries it may try.
        QCOMPARE(entryRequests(prefix), MaxPlaylistEntries);
        // Indices start at 0, so with a cap of 10 this would be entry 9. One request for it shows
        // that the tries reached the end of the head without repeating it.
        QCOMPARE(
            http_.requests(QStringLiteral("/%1-%2.mp3").arg(prefix).arg(MaxPlaylistEntries - 1)),
            1);
    }

    void the_fetcher_follows_a_few_redirects_only_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("resolved");
        // Both rows are derived from the fetcher's constant and move with it.
        QTest::newRow("as many as allowed") << PlaylistFetcher::MaxRedirects << true;
        QTest::newRow("one more") << PlaylistFetcher::MaxRedirects + 1 << false;
    }
    void the_fetcher_follows_a_few_redirects_only()
    {
        QFETCH(int, redirects);
        QFETCH(bool, resolved);
        const QString chain = QStringLiteral("/chain%1-").arg(redirects);
        // With 2 redirects the chain is /chain2-0.asx to /chain2-1.asx to /chain2-2.asx, and the
        // last one serves the playlist. The number in the name keeps the two rows' counts apart.
        const auto hop = [&](int i) { return QStringLiteral("%1%2.asx").arg(chain).arg(i); };
        for (int i = 0; i < redirects; ++i)
            http_.redirect(hop(i), http_.url(hop(i + 1)));
        const QString station = http_.url(QStringLiteral("/station.mp3"));
        http_.serve(hop(redirects), PlaylistText(PlaylistKind::Asx, {station}), "video/x-ms-asf");

        PlaylistFetcher fetcher(NetworkTrust::system());
        QSignalSpy answers(&fetcher, &PlaylistFetcher::resolved);
        QSignalSpy failures(&fetcher, &PlaylistFetcher::failed);
        fetcher.fetch(http_.url(hop(0)), PlaylistFormat::Asx);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size() + failures.size(), 1, WaitMs);
        QCOMPARE(answers.size(), resolved ? 1 : 0);
        if (resolved)
            QCOMPARE(answers.at(0).at(0).toStringList(), QStringList{station});
        // Never further than the allowed redirects lead.
        QCOMPARE(http_.requests(hop(redirects)), resolved ? 1 : 0);
        // With one redirect too many, this hop is the last one asked, and its answer is the
        // redirect that is not followed. In the allowed row it is the playlist itself.
        QCOMPARE(http_.requests(hop(PlaylistFetcher::MaxRedirects)), 1);
    }
};

QTEST_MAIN(FetchCapsTest)
#include "tst_fetch_caps.moc"
