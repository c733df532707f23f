// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvEngine.h"
#include "playback/rules/NetworkTrust.h"
#include "playback/session/PlaylistFetcher.h"
#include "playback/view/WM.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PlaylistText.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TlsFront.h"
#include "tests/support/ToneAnalysis.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <utility>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// The station that initTestCase starts sounds this pitch, and CheckTone looks for the same one in
// the PCM file the player writes. Hearing it proves that the audio came the whole way from the
// Icecast server, not merely that something was decoded.
constexpr int Tone = 440;
// Runs five seconds past the player's own no-audio limit, so a player that gives up by that limit
// can still show its final state before the test stops waiting.
constexpr int WaitMs = WM::NoAudioTimeoutMs + 5000;

// The test CA signs all but the self-signed one; only FromOwnCa is fit to use.
enum class Identity {
    // These values are also the keys of the two maps of fronts. A new one needs a row in the table
    // in initTestCase, or front() throws when a test asks for it.
    SelfSigned,
    FromOwnCa,
    ForAnotherHost,
    HostOnlyInCommonName,
    Expired,
    NotYetValid
};
// The choice becomes a NetworkTrust in trust(), where OwnCa names the CA file that certificates_
// created.
enum class Trust { System, OwnCa };
// What is fetched over https: the stream itself, or a playlist naming a plain
// http stream.
enum class Fetched { Stream, Asx, Xspf };

} // namespace

// Test columns carry their values through Qt's meta types. The macro specialises a template in the
// global namespace, so it has to stand outside the anonymous one.
Q_DECLARE_METATYPE(Identity)
Q_DECLARE_METATYPE(Trust)
Q_DECLARE_METATYPE(Fetched)

// An https server is believed only when the trust vouches for its certificate:
// the system's store, or only the one CA file a test names. One rule for the
// stream that mpv fetches and the playlist that the player fetches itself.
class HttpsTrustTest : public QObject
{
    Q_OBJECT

private:
    // The fronts are declared after the certificates and servers they are built from, so they are
    // destroyed before them.
    TestCertificates certificates_;
    IcecastServer icecast_;
    LocalHttpServer playlists_;
    // One TLS front for each identity, all started once in initTestCase and shared by the rows.
    // Their counters therefore run on from row to row, and a test has to compare with a value it
    // took beforehand.
    std::map<Identity, std::unique_ptr<TlsFront>> streamFronts_;
    std::map<Identity, std::unique_ptr<TlsFront>> playlistFronts_;
    QTemporaryDir pcmDir_;
    // Numbers the PCM files, so that a row cannot mistake the sound left by an earlier row for its
    // own.
    int caseNumber_ = 0;

    // Works only after initTestCase has filled the maps: at() throws for a missing identity
    // instead of adding a null pointer. Asx and Xspf share a front, since path() is what tells
    // them apart.
    TlsFront& front(Fetched fetched, Identity identity)
    {
        auto& fronts = fetched == Fetched::Stream ? streamFronts_ : playlistFronts_;
        return *fronts.at(identity);
    }
    // The tests have a local variable named trust that hides this method, which is why they call
    // it as this->trust(trust).
    NetworkTrust trust(Trust trust) const
    {
        return trust == Trust::System ? NetworkTrust::system()
                                      : NetworkTrust::authoritiesIn(certificates_.caFile());
    }
    // Qt's network thread sends the request before it sees the abort that
    // follows its encrypted signal, so a refusal by the alternative names comes
    // after the server behind may have been asked; its answer is never read.
    static bool refusedBeforeTheRequest(Identity identity)
    {
        return identity != Identity::HostOnlyInCommonName;
    }
    // The playlist paths must match those served in initTestCase, and the stream path the mount
    // given to Icecast. Otherwise a believed server would answer, but without the expected
    // content.
    static QString path(Fetched fetched)
    {
        switch (fetched) {
        case Fetched::Stream:
            return QStringLiteral("/tone.mp3");
        case Fetched::Asx:
            return QStringLiteral("/station.asx");
        case Fetched::Xspf:
            return QStringLiteral("/station.xspf");
        }
        return {};
    }

    static void addTrustRows()
    {
        // Values are streamed into a row in the order the columns are added, and with exactly
        // their types, so columns and rows must change together.
        QTest::addColumn<Identity>("identity");
        QTest::addColumn<Trust>("trust");
        QTest::addColumn<bool>("believed");
        QTest::newRow("self-signed, system store")
            << Identity::SelfSigned << Trust::System << false;
        // The same certificate as in the believed row below, under the other trust. The pair shows
        // that the chosen CA decides, not the certificate's form.
        QTest::newRow("test CA's certificate, system store")
            << Identity::FromOwnCa << Trust::System << false;
        // The CA file replaces the store: it vouches for nothing else.
        QTest::newRow("self-signed, test CA trusted")
            << Identity::SelfSigned << Trust::OwnCa << false;
        // The one row of the eight that must succeed. Without it, a fetcher that refused every
        // server would pass the test.
        QTest::newRow("test CA's certificate, test CA trusted")
            << Identity::FromOwnCa << Trust::OwnCa << true;
        addFlawedRows();
    }
    // Signed by the trusted CA, and still not to be believed.
    static void addFlawedRows()
    {
        QTest::newRow("another host's certificate, test CA trusted")
            << Identity::ForAnotherHost << Trust::OwnCa << false;
        // Alternative names, once there are any, are the only names a server has.
        QTest::newRow("host only in the common name, test CA trusted")
            << Identity::HostOnlyInCommonName << Trust::OwnCa << false;
        QTest::newRow("expired certificate, test CA trusted")
            << Identity::Expired << Trust::OwnCa << false;
        QTest::newRow("certificate not yet valid, test CA trusted")
            << Identity::NotYetValid << Trust::OwnCa << false;
    }

private slots:
    // The order matters: the certificates must exist before a front can present them, and both
    // servers must run before their ports can be handed to the fronts. If a check fails here, Qt
    // Test skips the test functions.
    void initTestCase()
    {
        QString error;
        QVERIFY2(certificates_.create(&error), qPrintable(error));
        QVERIFY2(icecast_.start({{"/tone.mp3", ToneCodec::Mp3, Tone, "Tone", {}, {}}}, &error),
                 qPrintable(error));
        QVERIFY(playlists_.start());
        // A plain http address that leads straight to Icecast, past the TLS fronts. In the
        // playlist cases the certificate thus guards the playlist alone, and playing the station
        // adds nothing to the front's counters.
        const QString station = icecast_.url(QStringLiteral("/tone.mp3"));
        playlists_.serve(QStringLiteral("/station.asx"), PlaylistText(PlaylistKind::Asx, {station}),
                         "video/x-ms-asf");
        playlists_.serve(QStringLiteral("/station.xspf"),
                         PlaylistText(PlaylistKind::Xspf, {station}), "application/xspf+xml");
        const std::pair<Identity, TlsIdentity> identities[] = {
            {Identity::SelfSigned, certificates_.selfSigned()},
            {Identity::FromOwnCa, certificates_.signedByOwnCa()},
            {Identity::ForAnotherHost, certificates_.forAnotherHost()},
            {Identity::HostOnlyInCommonName, certificates_.hostOnlyInCommonName()},
            {Identity::Expired, certificates_.expired()},
            {Identity::NotYetValid, certificates_.notYetValid()}};
        for (const auto& [identity, files] : identities) {
            // operator[] adds an empty pointer under the new key. The reference stays valid,
            // because a std::map does not move its elements.
            auto& stream = streamFronts_[identity];
            auto& playlist = playlistFronts_[identity];
            stream = std::make_unique<TlsFront>(files, icecast_.port());
            playlist =
                std::make_unique<TlsFront>(files, QUrl(playlists_.url(QStringLiteral("/"))).port());
            QVERIFY2(stream->start(&error), qPrintable(error));
            QVERIFY2(playlist->start(&error), qPrintable(error));
        }
    }

    void the_fetcher_reads_only_a_vouched_for_server_data() { addTrustRows(); }
    void the_fetcher_reads_only_a_vouched_for_server()
    {
        QFETCH(Identity, identity);
        QFETCH(Trust, trust);
        QFETCH(bool, believed);
        // Asx selects the playlist fronts, which pass requests on to playlists_.
        TlsFront& server = front(Fetched::Asx, identity);
        // Two independent counts: what the front passed on, and what the server behind it was
        // asked for at this path. A refusal before the request must leave both unchanged.
        const int forwardedBefore = server.forwarded();
        const int requestsBefore = playlists_.requests(QStringLiteral("/station.asx"));

        PlaylistFetcher fetcher(this->trust(trust));
        // The spies must be connected before fetch() is called, or an early signal would go
        // uncounted.
        QSignalSpy resolved(&fetcher, &PlaylistFetcher::resolved);
        QSignalSpy failed(&fetcher, &PlaylistFetcher::failed);
        fetcher.fetch(server.url(QStringLiteral("/station.asx")), PlaylistFormat::Asx);
        // A refusal is known within the handshake; waiting for Qt's network
        // thread would hold up the GUI thread for seconds.
        QVERIFY(QTest::qWaitFor([&] { return resolved.size() + failed.size() > 0; },
                                believed ? PlaylistFetcher::TimeoutMs + 2000 : 2000));
        // Taken and logged before the comparisons, since a failing QCOMPARE leaves the function
        // and the log would then be lost.
        const bool reachedServer =
            playlists_.requests(QStringLiteral("/station.asx")) > requestsBefore;
        // Reading failed.at(0) is possible here because the wait above succeeded: if nothing was
        // resolved, at least one failure was recorded.
        qInfo("outcome: %s; the server behind %s",
              resolved.isEmpty()
                  ? qPrintable(FailureText(failed.at(0).at(0).value<StreamFailure>()))
                  : qPrintable(resolved.at(0).at(0).toStringList().join(' ')),
              reachedServer ? "was asked" : "was never asked");

        // Rules out a fetch that reports both outcomes, or the same one twice.
        QCOMPARE(resolved.size() + failed.size(), 1);
        if (believed) {
            QCOMPARE(resolved.size(), 1);
            // Proves that the playlist's text was read and parsed, not merely that the handshake
            // went through.
            QCOMPARE(resolved.at(0).at(0).toStringList(),
                     QStringList{icecast_.url(QStringLiteral("/tone.mp3"))});
        } else {
            QCOMPARE(failed.size(), 1);
            // The kind of failure counts: a timeout or a refused connection would also emit
            // failed, but would say nothing about the certificate.
            QCOMPARE(failed.at(0).at(0).value<StreamFailure>(),
                     StreamFailure::UntrustedCertificate);
            if (refusedBeforeTheRequest(identity)) {
                QCOMPARE(server.forwarded(), forwardedBefore);
                QVERIFY(!reachedServer);
            }
        }
    }

    // Seven rows for each of three kinds of fetch make 21, of which three are believed. The test
    // CA's certificate against the system store is covered by the fetcher's table.
    void the_player_plays_only_a_vouched_for_server_data()
    {
        QTest::addColumn<Fetched>("fetched");
        QTest::addColumn<Identity>("identity");
        QTest::addColumn<Trust>("trust");
        QTest::addColumn<bool>("believed");
        const struct {
            Fetched fetched;
            const char* name;
        } fetches[] = {{Fetched::Stream, "stream"},
                       {Fetched::Asx, "asx playlist"},
                       {Fetched::Xspf, "xspf playlist"}};
        for (const auto& fetch : fetches) {
            QTest::addRow("%s, self-signed, system store", fetch.name)
                << fetch.fetched << Identity::SelfSigned << Trust::System << false;
            QTest::addRow("%s, self-signed, test CA trusted", fetch.name)
                << fetch.fetched << Identity::SelfSigned << Trust::OwnCa << false;
            QTest::addRow("%s, test CA's certificate, test CA trusted", fetch.name)
                << fetch.fetched << Identity::FromOwnCa << Trust::OwnCa << true;
            // Deduction turns each literal into a const char*, so the four pairs have one type and
            // can form a list although the texts differ in length.
            for (const auto& [identity, name] :
                 {std::pair{Identity::ForAnotherHost, "another host's certificate"},
                  std::pair{Identity::HostOnlyInCommonName, "host only in the common name"},
                  std::pair{Identity::Expired, "expired certificate"},
                  std::pair{Identity::NotYetValid, "certificate not yet valid"}})
                QTest::addRow("%s, %s, test CA trusted", fetch.name, name)
                    << fetch.fetched << identity << Trust::OwnCa << false;
        }
    }
    void the_player_plays_only_a_vouched_for_server()
    {
        QFETCH(Fetched, fetched);
        QFETCH(Identity, identity);
        QFETCH(Trust, trust);
        QFETCH(bool, believed);
        TlsFront& server = front(fetched, identity);
        const int forwardedBefore = server.forwarded();
        // Counted apart from what is passed on: a refused server must have been connected to, yet
        // must have forwarded nothing.
        const int connectionsBefore = server.connections();
        const QString pcm = pcmDir_.filePath(QStringLiteral("case%1.pcm").arg(++caseNumber_));

        // The trust is handed over twice, to the engine for what mpv fetches and to the window for
        // playlists. Both must get the same one, or a row would test two rules at once.
        WM player(MpvEngineFactory(AudioOutput::toPcmFile(pcm), this->trust(trust)),
                  this->trust(trust));
        player.show();
        // Remembers any start of audio, even one that is over by the time the state is read.
        bool played = false;
        connect(&player, &WM::audioStarted, this, [&] { played = true; });
        player.setURL(server.url(path(fetched)));
        // The sound can reach the file before the engine's word that it plays reaches
        // the window.
        const auto settled = [&] {
            // A believed server needs both signs, the Playing state and the tone in the file. A
            // refused one needs only the Failed state, and its silence is checked afterwards.
            return believed ? player.state() == PlayerState::Playing &&
                                  CheckTone(pcm, AudioOutput::PcmSampleRate, Tone).holdsTone()
                            : player.state() == PlayerState::Failed;
        };
        // The result is kept and asserted after the log line, so that a timeout still reports what
        // was heard and counted.
        const bool reached = QTest::qWaitFor(settled, WaitMs);
        const QString line = player.stateText();
        // QFileInfo gives 0 for a file that does not exist, so a player that never opened its
        // output counts as silent too.
        const qint64 pcmBytes = QFileInfo(pcm).size();
        const bool tone = CheckTone(pcm, AudioOutput::PcmSampleRate, Tone).holdsTone();
        qInfo("outcome: \"%s\"; sound: %s; %d TLS connections, %d passed on to the server",
              qPrintable(line),
              tone           ? "the tone"
              : pcmBytes > 0 ? "not the tone"
                             : "none",
              server.connections() - connectionsBefore, server.forwarded() - forwardedBefore);

        QVERIFY2(reached, qPrintable(line));
        if (believed) {
            QCOMPARE(player.state(), PlayerState::Playing);
            QVERIFY(tone);
        } else {
            // The listener must be told the real reason; a general failure text would not pass.
            QCOMPARE(line, QStringLiteral("Untrusted certificate"));
            QVERIFY(!played);
            QCOMPARE(pcmBytes, 0);
            QVERIFY2(server.connections() > connectionsBefore, "the https server was never tried");
            // The exception for the common name concerns Qt's fetch alone. With
            // HostOnlyInCommonName a stream, fetched by mpv, must still forward nothing, while for
            // an asx or xspf playlist this check is left out.
            if (fetched == Fetched::Stream || refusedBeforeTheRequest(identity))
                QCOMPARE(server.forwarded(), forwardedBefore);
            // A refusal is final: nothing tries the server again.
            const int tried = server.connections();
            // qWait keeps the event loop running, so a retry on a timer would get its chance to
            // connect within this second and raise the count.
            QTest::qWait(1000);
            QCOMPARE(server.connections(), tried);
            QCOMPARE(player.stateText(), QStringLiteral("Untrusted certificate"));
        }
        player.close();
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after
// it.
QTEST_MAIN(HttpsTrustTest)
#include "tst_certificates.moc"
