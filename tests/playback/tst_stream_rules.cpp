// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/PlainText.h"
#include "playback/rules/AudioFacts.h"
#include "playback/rules/NetworkTrust.h"
#include "playback/rules/PlaylistFile.h"
#include "playback/rules/StreamAddress.h"
#include "playback/rules/StreamFailure.h"
#include "playback/rules/StreamText.h"

#include <QFile>
#include <QTest>
#include <QTextDocument>

#include <chrono>

using namespace ambrelle;
using namespace std::chrono_literals;

namespace {

// Checks the rules that turn what a server, a playlist or a log says into what the player shows or
// does. Most tests come in pairs: a slot ending in _data fills a table of named rows, and Qt Test
// runs the slot of the same name once for each row, where QFETCH reads the columns back by name
// and type. The rules are called directly, with no window, network or running clock, so no row
// depends on another. Playlist files come through Fixture, which gives empty bytes both for an
// empty file and for one it cannot open.
QByteArray Fixture(const QString& name)
{
    // The macro is joined to the slash and the prefix of QStringLiteral at compile time, so the
    // build must define it as a quoted string; a bare path would not compile.
    QFile file(QStringLiteral(AMBRELLE_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The class keeps no fields; each run builds what it needs. Qt Test finds tests as private slots,
// and pairs them with their tables by name alone: rename one of a pair without the other and
// QFETCH finds no data and aborts the run.
class StreamRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // What a server sends is shown as written: markup as its characters, control
    // characters and breaks as spaces, and a NUL ends it; the tool tip reads the same.
    void stream_text_is_one_plain_line_data()
    {
        // The columns must be added before the first row, and each row's values must follow in the
        // same order and of the same types.
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("shown");
        const QString span = QStringLiteral("<span style='font-size:300px'>HUGE</span>");
        QTest::newRow("span") << span << span;
        QTest::newRow("table") << "<table><tr><td>A</td></tr></table>"
                               << "<table><tr><td>A</td></tr></table>";
        QTest::newRow("image") << "<img src=http://127.0.0.1:9/x.png>"
                               << "<img src=http://127.0.0.1:9/x.png>";
        QTest::newRow("entity") << "Tom &amp; Jerry"
                                << "Tom &amp; Jerry";
        // Tab, escape and delete each become one space, while the printable rest of the escape
        // sequence stays: the result reads "A B [31mC " and keeps its last space, so the ends are
        // not trimmed.
        QTest::newRow("controls") << QStringLiteral("A\tB\x1b[31mC\x7f") << "A B [31mC ";
        // A break is replaced character by character: the lone LF gives one space, the CR LF two.
        QTest::newRow("newline") << QStringLiteral("First\nSecond\r\nThird")
                                 << "First Second  Third";
        // A QString knows its own length and can hold a NUL, so it is the rule, not the string
        // type, that has to drop "After".
        QTest::newRow("NUL") << QStringLiteral("Before") + QChar(0) + QStringLiteral("After")
                             << "Before";
        // HTML folds a run of spaces into one, so this row fails if the tool tip only escapes its
        // markup and does nothing for its spaces.
        QTest::newRow("spaces kept") << "a   b"
                                     << "a   b";
    }
    void stream_text_is_one_plain_line()
    {
        QFETCH(QString, sent);
        QFETCH(QString, shown);
        QCOMPARE(PlainLine(sent), shown);
        QTextDocument tip;
        // The tool tip text is read back through an HTML document, since markup that was not
        // escaped would vanish or become formatting here. A no-break space comes back from
        // toPlainText as a plain one, so a tool tip may use them to keep its runs of spaces.
        tip.setHtml(PlainToolTip(sent));
        QCOMPARE(tip.toPlainText(), shown);
        // Qt guesses from the text whether a tool tip is rich. If it guessed plain, the escapes
        // would be shown literally, so even a title with no markup of its own must come out
        // looking rich.
        QVERIFY(Qt::mightBeRichText(PlainToolTip(sent)));
    }

    void addresses_lose_surrounding_white_space_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("final CR LF") << "http://radio.example/live\r\n"
                                     << "http://radio.example/live";
        QTest::newRow("tabs and spaces") << " \thttp://radio.example/live \t"
                                         << "http://radio.example/live";
        QTest::newRow("inner space kept") << "/music/my station.mp3"
                                          << "/music/my station.mp3";
        // Nothing but white space becomes the empty address, which IsSupportedAddress refuses
        // below.
        QTest::newRow("only white space") << " \r\n"
                                          << "";
        // Schemes are the same in any case; ffmpeg knows only the lower-case names.
        QTest::newRow("upper-case scheme") << "HTTP://Radio.example/Live"
                                           << "http://Radio.example/Live";
        // Both changes meet in one address: the leading space must not hide the scheme from the
        // lower-casing.
        QTest::newRow("mixed-case scheme") << " Http://radio.example/live"
                                           << "http://radio.example/live";
        // What stands before this :// holds a slash and a question mark, which no scheme can, so
        // the address is a path and its capitals must stay: file names may differ by case alone.
        QTest::newRow("no scheme before a later ://") << "/music/A?u=HTTP://x"
                                                      << "/music/A?u=HTTP://x";
    }
    void addresses_lose_surrounding_white_space()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(CleanAddress(raw), clean);
    }

    void only_radio_schemes_are_supported_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("supported");
        QTest::newRow("http") << "http://radio.example/live" << true;
        QTest::newRow("https") << "HTTPS://radio.example/live" << true;
        QTest::newRow("mms") << "mms://radio.example/live" << true;
        QTest::newRow("mmsh") << "mmsh://radio.example/live" << true;
        QTest::newRow("rtsp") << "rtsp://radio.example/live" << true;
        QTest::newRow("rtmp") << "rtmp://radio.example/live" << true;
        QTest::newRow("file url") << "file:///music/station.mp3" << true;
        // An address with no scheme counts as a local file, whether its path is absolute or
        // relative.
        QTest::newRow("local path") << "/music/station.mp3" << true;
        QTest::newRow("relative path") << "music/station.mp3" << true;
        QTest::newRow("av") << "av://lavfi:sine" << false;
        QTest::newRow("lavfi") << "lavfi://sine" << false;
        QTest::newRow("fd") << "fd://0" << false;
        QTest::newRow("fdclose") << "fdclose://3" << false;
        QTest::newRow("tcp") << "tcp://127.0.0.1:25" << false;
        QTest::newRow("udp") << "udp://127.0.0.1:5000" << false;
        QTest::newRow("unix") << "unix:///run/socket" << false;
        QTest::newRow("memory") << "memory://data" << false;
        QTest::newRow("edl") << "edl://a.mp3,0,1" << false;
        // The dash has no scheme either and would pass as a relative path like the one above, so
        // it has to be refused by itself.
        QTest::newRow("standard input") << "-" << false;
        QTest::newRow("empty") << "" << false;
    }
    void only_radio_schemes_are_supported()
    {
        QFETCH(QString, address);
        QFETCH(bool, supported);
        QCOMPARE(IsSupportedAddress(address), supported);
    }

    void playlists_are_recognised_by_their_path_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<PlaylistFormat>("format");
        QTest::newRow("asx") << "http://radio.example/live.asx" << PlaylistFormat::Asx;
        // The query is set aside before the ending is looked at, and letter case is ignored:
        // live.ASX?id=3 is judged by live.ASX.
        QTest::newRow("asx with query")
            << "http://radio.example/live.ASX?id=3" << PlaylistFormat::Asx;
        QTest::newRow("local xspf") << "/home/me/radio.xspf" << PlaylistFormat::Xspf;
        QTest::newRow("pls") << "http://radio.example/live.pls" << PlaylistFormat::Pls;
        QTest::newRow("local m3u") << "/home/me/Radio.M3U" << PlaylistFormat::M3u;
        // The ending has to match whole: .m3u8 begins with .m3u but is not one of the formats read
        // here.
        QTest::newRow("a stream's own index left to mpv")
            << "http://radio.example/live.m3u8" << PlaylistFormat::None;
        // The reverse of the query row above: the whole address ends in .asx, but its path ends in
        // play.
        QTest::newRow("asx only in the query")
            << "http://radio.example/play?f=a.asx" << PlaylistFormat::None;
    }
    void playlists_are_recognised_by_their_path()
    {
        QFETCH(QString, address);
        QFETCH(PlaylistFormat, format);
        QCOMPARE(OwnPlaylistFormat(address), format);
    }

    void audio_facts_read_as_a_listener_would_say_them_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<double>("bitrate");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("text");
        QTest::newRow("mp3") << "mp3" << 128000.0 << 44100 << 2
                             << "MP3 · 128 kb/s · 44.1 kHz · stereo";
        // The bit rate is rounded to whole kb/s, 64400 to 64, and a whole number of kHz is written
        // with no decimal, 48 and not 48.0.
        QTest::newRow("opus") << "opus" << 64400.0 << 48000 << 1
                              << "Opus · 64 kb/s · 48 kHz · mono";
        // One and two channels have words of their own; six are given as a count.
        QTest::newRow("surround") << "aac" << 320000.0 << 48000 << 6
                                  << "AAC · 320 kb/s · 48 kHz · 6 channels";
        // A rate of 0 means not known, and its part goes together with its separator. 22050 Hz is
        // 22.05 kHz, shown to one decimal as 22.1.
        QTest::newRow("no rate yet")
            << "vorbis" << 0.0 << 22050 << 2 << "Vorbis · 22.1 kHz · stereo";
        QTest::newRow("nothing known") << "" << 0.0 << 0 << 0 << "";
    }
    void audio_facts_read_as_a_listener_would_say_them()
    {
        QFETCH(QString, codec);
        QFETCH(double, bitrate);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(QString, text);
        QCOMPARE(AudioFactsText({codec, bitrate, sampleRate, channels}), text);
    }

    void a_measured_rate_reads_the_same_until_it_moves_a_tenth_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("same");
        // 5000 in 96000 is about 5 percent and the 8000 of the next row about 8, both under a
        // tenth; the 16000 of "far up" is about 17.
        QTest::newRow("a little up") << 96000.0 << 101000.0 << true;
        QTest::newRow("a little down") << 96000.0 << 88000.0 << true;
        QTest::newRow("far up") << 96000.0 << 112000.0 << false;
        // Between 0 and a known rate there is no small step: the rate's part appears in the text
        // or leaves it, so both directions count as a change.
        QTest::newRow("first known") << 0.0 << 96000.0 << false;
        QTest::newRow("gone") << 96000.0 << 0.0 << false;
    }
    void a_measured_rate_reads_the_same_until_it_moves_a_tenth()
    {
        QFETCH(double, shown);
        QFETCH(double, now);
        QFETCH(bool, same);
        QCOMPARE(ReadTheSame({"aac", shown, 48000, 1}, {"aac", now, 48000, 1}), same);
        // The leeway is for the bit rate alone: with equal bit rates, a sample rate of 44100
        // instead of 48000 still reads differently.
        QVERIFY(!ReadTheSame({"aac", shown, 48000, 1}, {"aac", shown, 44100, 1}));
    }

    void playlist_entries_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<PlaylistFormat>("format");
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<bool>("fromNetwork");
        QTest::addColumn<QStringList>("entries");
        // Relative entries are resolved against the list's own address, whose last part is
        // replaced: relative/stream.mp3 in /dir/list becomes /dir/relative/stream.mp3.
        const QUrl web("http://lists.example/dir/list");
        const QUrl local = QUrl::fromLocalFile("/home/me/lists/list");
        // The ampersand must survive in the first address although the markup does not escape it.
        // The second entry is itself a playlist and is returned like any other, not opened here.
        QTest::newRow("asx, loose markup")
            << "mixed-case-bare-ampersand.asx" << PlaylistFormat::Asx << web << true
            << QStringList{"http://radio.example/live?codec=mp3&bitrate=128",
                           "https://radio.example/more.asx"};
        // This row and the next read the same fixture. From the network its file: entry is
        // dropped, so a list from the web cannot name files on this machine; from a local file it
        // is kept.
        QTest::newRow("asx from the web keeps web entries")
            << "local-entries.asx" << PlaylistFormat::Asx << web << true
            << QStringList{"http://lists.example/dir/relative/stream.mp3",
                           "http://radio.example/live"};
        QTest::newRow("asx from a local file refuses pseudo-protocols")
            << "local-entries.asx" << PlaylistFormat::Asx << local << false
            << QStringList{"file:///etc/passwd", "file:///home/me/lists/relative/stream.mp3",
                           "http://radio.example/live"};
        QTest::newRow("xspf") << "two-tracks.xspf" << PlaylistFormat::Xspf << web << true
                              << QStringList{"http://radio.example/main.ogg",
                                             "http://lists.example/dir/backup.ogg"};
        // A list that breaks off still gives the entries read before the break.
        QTest::newRow("xspf cut short") << "broken.xspf" << PlaylistFormat::Xspf << web << true
                                        << QStringList{"http://radio.example/first.ogg"};
        QTest::newRow("pls, in the order of its numbers")
            << "out-of-order.pls" << PlaylistFormat::Pls << web << true
            << QStringList{"http://radio.example/first.mp3", "http://lists.example/dir/second.aac",
                           "http://radio.example/third.ogg"};
        QTest::newRow("m3u with its tags and an upper-case scheme")
            << "extended.m3u" << PlaylistFormat::M3u << web << true
            << QStringList{"http://radio.example/live.mp3", "http://lists.example/dir/backup.mp3"};
    }
    void playlist_entries()
    {
        QFETCH(QString, fixture);
        QFETCH(PlaylistFormat, format);
        QFETCH(QUrl, base);
        QFETCH(bool, fromNetwork);
        QFETCH(QStringList, entries);
        const QByteArray content = Fixture(fixture);
        // A missing fixture comes back empty; stopping here tells that apart from a rule that
        // found no entries.
        QVERIFY(!content.isEmpty());
        QCOMPARE(PlaylistEntries(format, content, base, fromNetwork), entries);
    }

    void a_stream_index_is_no_list_of_stations()
    {
        // The #EXT-X- tag marks an HLS index, whose lines are pieces of one stream. Read as a
        // list, seg1.aac would pass for a station.
        QVERIFY(IsStreamIndex(PlaylistFormat::M3u,
                              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg1.aac\n"));
        QVERIFY(!IsStreamIndex(PlaylistFormat::M3u, Fixture("extended.m3u")));
    }

    void titles_decode_as_utf8_or_windows1252_data()
    {
        // A hex escape in a C++ string takes every hex digit after it, so a literal is split where
        // a letter from A to F or a digit follows, as between \x93 and Caf.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("Caf\xc3\xa9 \xe2\x80\x94 Bj\xc3\xb6rk")
                               << "Café — Björk";
        // 0xE9 would open a three-byte UTF-8 sequence, but a space follows, so the bytes are not
        // UTF-8 and are read one by one.
        QTest::newRow("latin-1 letters") << QByteArray("Caf\xe9 - Bj\xf6rk") << "Café - Björk";
        // The bytes 0x80 to 0x9F are Windows-1252's punctuation, not C1 controls.
        QTest::newRow("windows-1252 punctuation") << QByteArray("\x93"
                                                                "Caf\xe9\x94 \x96 \x80"
                                                                "5 \x85")
                                                  << "“Café” – €5 …";
        // A UTF-8 sequence cut short makes the whole title Windows-1252.
        QTest::newRow("broken utf-8") << QByteArray("Caf\xc3\xa9 \xe2\x80") << "CafÃ© â€";
        QTest::newRow("ascii") << QByteArray("Plain") << "Plain";
    }
    void titles_decode_as_utf8_or_windows1252()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeMetadataText(bytes.constData()), text);
    }

    void now_playing_comes_from_icy_or_comments_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("icy") << QVariantMap{{"icy-name", "Radio One"}, {"icy-title", "Song"}}
                             << "Radio One"
                             << "Song";
        // Numeric references are decoded, decimal and hexadecimal alike, but &#0; stays as
        // written: a real NUL would end the title in PlainLine. The named &amp; is left alone too.
        QTest::newRow("icecast's character references")
            << QVariantMap{{"icy-title", "A &#8212; B &#x263A; &#0; &amp;"}} << ""
            << "A — B ☺ &#0; &amp;";
        // Artist and title are joined by a dash only when both are there. The keys come in
        // capitals here and in small letters in the next row, and both must be found.
        QTest::newRow("ogg comments") << QVariantMap{{"ARTIST", "Band"}, {"TITLE", "Tune"}} << ""
                                      << "Band – Tune";
        QTest::newRow("title only") << QVariantMap{{"title", "Tune"}} << ""
                                    << "Tune";
        QTest::newRow("nothing") << QVariantMap{} << ""
                                 << "";
    }
    void now_playing_comes_from_icy_or_comments()
    {
        QFETCH(QVariantMap, metadata);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(StationNameFrom(metadata), name);
        QCOMPARE(NowPlayingFrom(metadata), title);
    }

    void failures_are_named_from_the_log_data()
    {
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<EndReason>("reason");
        QTest::addColumn<EndError>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("definite");
        // Ends a station that was playing, instead of being tried again.
        QTest::addColumn<bool>("endsPlayed");
        // The two flags part here: a 404 is a definite answer, yet a station that was already
        // playing is tried again.
        QTest::newRow("404") << QStringList{"http: HTTP error 404 File Not Found"}
                             << EndReason::Failed << EndError::LoadingFailed << "Not found (404)"
                             << true << false;
        QTest::newRow("403") << QStringList{"http: HTTP error 403 Forbidden"} << EndReason::Failed
                             << EndError::LoadingFailed << "Refused by the server (403)" << true
                             << true;
        QTest::newRow("503") << QStringList{"http: HTTP error 503 Service Unavailable"}
                             << EndReason::Failed << EndError::LoadingFailed << "Server error (503)"
                             << false << false;
        QTest::newRow("refused")
            << QStringList{"tcp: Connection to tcp://127.0.0.1:1 failed: Connection refused"}
            << EndReason::Failed << EndError::LoadingFailed << "Cannot connect" << false << false;
        QTest::newRow("no host")
            << QStringList{"tcp: Failed to resolve hostname nowhere: Name or service not known"}
            << EndReason::Failed << EndError::LoadingFailed << "Cannot connect" << false << false;
        // The cause comes first and a general line follows, so a later line that explains nothing
        // must not displace the one that did.
        QTest::newRow("untrusted certificate, GnuTLS")
            << QStringList{"tls: Peer certificate failed verification",
                           "Failed to open https://127.0.0.1:1/x.mp3."}
            << EndReason::Failed << EndError::LoadingFailed << "Untrusted certificate" << true
            << true;
        QTest::newRow("untrusted certificate, OpenSSL")
            << QStringList{"tls: error:0A000086:SSL routines::certificate verify failed"}
            << EndReason::Failed << EndError::LoadingFailed << "Untrusted certificate" << true
            << true;
        QTest::newRow("untrusted certificate for another host name, GnuTLS")
            << QStringList{"tls: The certificate's owner does not match hostname 127.0.0.1",
                           "Failed to open https://127.0.0.1:1/x.mp3."}
            << EndReason::Failed << EndError::LoadingFailed << "Untrusted certificate" << true
            << true;
        QTest::newRow("untrusted certificate, expired, OpenSSL")
            << QStringList{"tls: error:0A000086:SSL routines::certificate has expired"}
            << EndReason::Failed << EndError::LoadingFailed << "Untrusted certificate" << true
            << true;
        QTest::newRow("untrusted certificate, self-signed, OpenSSL")
            << QStringList{"tls: self-signed certificate in certificate chain"} << EndReason::Failed
            << EndError::LoadingFailed << "Untrusted certificate" << true << true;
        // With no log lines, the error code alone has to name the failure.
        QTest::newRow("audio device") << QStringList{} << EndReason::Failed << EndError::AudioOutput
                                      << "No audio device" << true << true;
        QTest::newRow("unknown format")
            << QStringList{} << EndReason::Failed << EndError::UnknownFormat << "No audio data"
            << false << false;
        // A missing file shares its wording and flags with a 404, but has no status to put in
        // brackets.
        QTest::newRow("missing file")
            << QStringList{"Cannot open file '/x.mp3': No such file or directory"}
            << EndReason::Failed << EndError::LoadingFailed << "Not found" << true << false;
        QTest::newRow("unexplained")
            << QStringList{} << EndReason::Failed << EndError::LoadingFailed
            << "Cannot play this address" << false << false;
    }
    void failures_are_named_from_the_log()
    {
        QFETCH(QStringList, log);
        QFETCH(EndReason, reason);
        QFETCH(EndError, error);
        QFETCH(QString, text);
        QFETCH(bool, definite);
        QFETCH(bool, endsPlayed);
        FailureClassifier classifier;
        // A line from an earlier attempt is noted and then cleared. If reset left its cause or its
        // status behind, the rows with an empty log would report a server error.
        classifier.noteLog(QStringLiteral("an earlier attempt: HTTP error 500"));
        classifier.reset();
        for (const QString& line : log)
            classifier.noteLog(line);
        const StreamFailure failure = classifier.classify(reason, error);
        QCOMPARE(FailureText(failure, classifier.httpStatus()), text);
        QCOMPARE(IsDefinite(failure), definite);
        QCOMPARE(EndsPlayedStation(failure), endsPlayed);
    }

    // The names a certificate gives the server it is for, checked against the
    // host of the address; the common name plays no part.
    void certificate_names_allow_only_their_hosts_data()
    {
        QTest::addColumn<QStringList>("dnsNames");
        QTest::addColumn<QStringList>("ipAddresses");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        // With no alternative names at all there is nothing to refuse by, so the answer is yes.
        // One name of either kind is enough to end that, as the row with only another host's name
        // shows.
        QTest::newRow("no alternative names: left to the common name")
            << QStringList{} << QStringList{} << "127.0.0.1" << true;
        QTest::newRow("the address")
            << QStringList{} << QStringList{"127.0.0.1"} << "127.0.0.1" << true;
        QTest::newRow("another address")
            << QStringList{} << QStringList{"10.0.0.1"} << "127.0.0.1" << false;
        QTest::newRow("only another host's name")
            << QStringList{"other.example"} << QStringList{} << "127.0.0.1" << false;
        QTest::newRow("an address among others")
            << QStringList{"other.example"} << QStringList{"10.0.0.1", "127.0.0.1"} << "127.0.0.1"
            << true;
        // Addresses are compared by value, not as text: the two spellings here are the same IPv6
        // address.
        QTest::newRow("IPv6, written out in full")
            << QStringList{} << QStringList{"0:0:0:0:0:0:0:1"} << "::1" << true;
        QTest::newRow("an address written as a DNS name")
            << QStringList{"127.0.0.1"} << QStringList{} << "127.0.0.1" << true;
        QTest::newRow("the name, in other letter case")
            << QStringList{"Radio.Example"} << QStringList{} << "radio.example" << true;
        // "radio.example" does end in "dio.example", so a plain comparison of endings would
        // wrongly accept it; names must match label by label.
        QTest::newRow("a name that only ends like the host")
            << QStringList{"dio.example"} << QStringList{} << "radio.example" << false;
        QTest::newRow("an address does not stand for the name")
            << QStringList{} << QStringList{"127.0.0.1"} << "radio.example" << false;
        // The certificate carries the ASCII form of the name and the address the Unicode one, so
        // both must be brought to one form first.
        QTest::newRow("international name, as A-labels")
            << QStringList{"xn--bcher-kva.example"} << QStringList{} << "bücher.example" << true;
        QTest::newRow("wildcard, one label")
            << QStringList{"*.example.org"} << QStringList{} << "radio.example.org" << true;
        QTest::newRow("wildcard, two labels")
            << QStringList{"*.example.org"} << QStringList{} << "a.radio.example.org" << false;
        QTest::newRow("wildcard, no label")
            << QStringList{"*.example.org"} << QStringList{} << "example.org" << false;
        // The star would stand for one label here too, but a single label after it is too broad to
        // accept.
        QTest::newRow("wildcard over a top-level domain")
            << QStringList{"*.org"} << QStringList{} << "example.org" << false;
        // As text the star could stand for 127, but an IP address has no labels for a wildcard to
        // fill.
        QTest::newRow("wildcard over an address")
            << QStringList{"*.0.0.1"} << QStringList{} << "127.0.0.1" << false;
    }
    void certificate_names_allow_only_their_hosts()
    {
        QFETCH(QStringList, dnsNames);
        QFETCH(QStringList, ipAddresses);
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        QCOMPARE(AlternativeNamesAllow(dnsNames, ipAddresses, host), allowed);
    }

    // Tried within 3 s of each other for the first two minutes, then every 15 s.
    void reopening_is_quick_at_first_and_calmer_later()
    {
        ReopenSchedule schedule;
        // The first times are the sums of the waits before them: 0, then 1, then 1 + 2 = 3, then 3
        // + 3 = 6. The change falls exactly at 120 s, which already gets the long wait, while 119
        // s still gets the short one.
        const struct {
            std::chrono::seconds tryingFor;
            std::chrono::milliseconds wait;
        } expected[] = {{0s, 1s},   {1s, 2s},    {3s, 3s},    {6s, 3s},    {60s, 3s},
                        {119s, 3s}, {120s, 15s}, {600s, 15s}, {3600s, 15s}};
        // One schedule goes through all the steps in order, because its answer depends on the
        // calls before as well as on the time given. count() drops the unit, so both sides must be
        // in milliseconds.
        for (const auto& step : expected)
            QCOMPARE(schedule.next(step.tryingFor).count(), step.wait.count());
        schedule.reset();
        QCOMPARE(schedule.next(0s).count(), std::chrono::milliseconds(1s).count());
        // The second call after a reset waits 2 s even at 200 s, well past the two minutes: the
        // first two waits go by the number of calls, and only later ones by the time.
        QCOMPARE(schedule.next(200s).count(), std::chrono::milliseconds(2s).count());
    }
};

// Runs under a QCoreApplication, so no display is needed; a test that shows a widget would need
// QTEST_MAIN instead.
QTEST_GUILESS_MAIN(StreamRulesTest)
#include "tst_stream_rules.moc"
