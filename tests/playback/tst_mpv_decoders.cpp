// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/engine/MpvDecoders.h"
#include "tests/support/MpvNodeTree.h"

#include <QTest>

#include <functional>
#include <limits>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// A row's node, built in the tree of the test that reads it.
using NodeOf = std::function<mpv_node(MpvNodeTree&)>;

// The ends of the 64-bit range, used where a decoder that narrows a value or adds to it would wrap
// around.
constexpr qint64 Largest = std::numeric_limits<qint64>::max();
constexpr qint64 Smallest = std::numeric_limits<qint64>::min();

// A map holding a map, and so on, this many deep, with a title at the top.
mpv_node DeepMap(MpvNodeTree& tree, int depth)
{
    // Built from the inside out in a loop, because a map is made from finished values. With a
    // depth of 100000, a decoder that called itself for each level would go that deep on the
    // stack.
    mpv_node inner = tree.map({{"title", tree.text("innermost")}});
    for (int i = 0; i < depth; ++i)
        inner = tree.map({{"title", inner}});
    return tree.map({{"icy-title", tree.text("On top")}, {"nested", inner}});
}

// Puts the type ahead of the other fields. The fields come by value, so the insertion changes only
// this copy.
mpv_node Track(MpvNodeTree& tree, const char* type, MpvNodeTree::Fields more = {})
{
    more.insert(more.begin(), {"type", tree.text(type)});
    return tree.map(more);
}

// Makes a playlist whose array positions follow the order of the ids given, so that a row can tell
// an entry's index from its id.
mpv_node Entries(MpvNodeTree& tree, std::initializer_list<std::int64_t> ids)
{
    std::vector<mpv_node> entries;
    for (const std::int64_t id : ids)
        entries.push_back(
            tree.map({{"filename", tree.text("http://127.0.0.1/")}, {"id", tree.integer(id)}}));
    return tree.array(entries);
}

} // namespace

// Lets these types be used as data columns. A row carries a function rather than a finished node,
// since the data function has returned by the time the test runs, and each test builds the node in
// a tree of its own. The lambdas are wrapped in NodeOf by hand because QTest stores a value under
// its exact type, and a bare lambda would not match the column.
Q_DECLARE_METATYPE(NodeOf)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(ambrelle::EndReason)
Q_DECLARE_METATYPE(ambrelle::EndError)

class MpvDecodersTest : public QObject
{
    Q_OBJECT

private slots:
    // The decoder keeps the text fields of the top map and drops the others. A node that is not a
    // map gives an empty result rather than an error.
    void metadata_keeps_the_texts_data()
    {
        QTest::addColumn<NodeOf>("node");
        QTest::addColumn<QVariantMap>("metadata");
        QTest::newRow("ICY title and name") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"icy-title", t.text("Artist - Song")}, {"icy-name", t.text("Radio")}});
        }) << QVariantMap{{"icy-title", "Artist - Song"}, {"icy-name", "Radio"}};
        QTest::newRow("UTF-8 title") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"title", t.text("Caf\xc3\xa9 \xe2\x80\x94 Jazz")}});
        }) << QVariantMap{{"title", QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x94 Jazz")}};
        // These bytes are not valid UTF-8, so the text has to be read another way. Latin-1 would
        // give the same accented letter but control characters for 0x96 and 0x80; the expected
        // dash and euro sign show that Windows-1252 is the fallback.
        QTest::newRow("Windows-1252 title, not UTF-8")
            << NodeOf([](MpvNodeTree& t) {
                   return t.map({{"icy-title", t.text("Caf\xe9 \x96 \x80 5")}});
               })
            << QVariantMap{
                   {"icy-title", QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x93 \xe2\x82\xac 5")}};
        QTest::newRow("empty text") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"title", t.text("")}});
        }) << QVariantMap{{"title", ""}};
        // Only the artist survives: numbers and flags are not written out as text, and the title
        // inside the nested map is not lifted to the top. The cover is given its length of 5
        // because its last byte is a zero, where a plain C string would end.
        QTest::newRow("fields that are not text left out") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"icy-br", t.integer(128)},
                          {"icy-pub", t.flag(true)},
                          {"gain", t.real(-6.5)},
                          {"cover", t.bytes(std::string("\x89PNG\0", 5))},
                          {"tags", t.array({t.text("a")})},
                          {"more", t.map({{"title", t.text("inside")}})},
                          {"nothing", t.none()},
                          {"artist", t.text("Band")}});
        }) << QVariantMap{{"artist", "Band"}};
        // The inner titles must neither appear in the result nor be walked through to find that
        // out.
        QTest::newRow("deep map: only the top is read")
            << NodeOf([](MpvNodeTree& t) { return DeepMap(t, 100000); })
            << QVariantMap{{"icy-title", "On top"}};
        QTest::newRow("empty map")
            << NodeOf([](MpvNodeTree& t) { return t.map({}); }) << QVariantMap{};
        // A list that alternates names and values looks like a flattened map, but it is not read
        // as one.
        QTest::newRow("array, not a map") << NodeOf([](MpvNodeTree& t) {
            return t.array({t.text("icy-title"), t.text("Song")});
        }) << QVariantMap{};
        QTest::newRow("text, not a map")
            << NodeOf([](MpvNodeTree& t) { return t.text("Song"); }) << QVariantMap{};
        QTest::newRow("none") << NodeOf([](MpvNodeTree& t) { return t.none(); }) << QVariantMap{};
    }
    void metadata_keeps_the_texts()
    {
        QFETCH(NodeOf, node);
        QFETCH(QVariantMap, metadata);
        MpvNodeTree tree;
        QCOMPARE(MetadataFromNode(node(tree)), metadata);
    }

    // Integer() answers 0 for a missing field, a field of another type and a node that is not a
    // map, so a caller cannot tell these from a stored 0.
    void integers_are_int64_fields_only_data()
    {
        QTest::addColumn<NodeOf>("node");
        QTest::addColumn<qint64>("value");
        QTest::newRow("present") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"other", t.integer(1)}, {"id", t.integer(42)}});
        }) << qint64{42};
        QTest::newRow("negative") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.integer(-3)}});
        }) << qint64{-3};
        QTest::newRow("largest") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.integer(Largest)}});
        }) << Largest;
        QTest::newRow("smallest") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.integer(Smallest)}});
        }) << Smallest;
        // With a doubled key the search stops at the first match, so the later 2 is not seen.
        QTest::newRow("the first of two") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.integer(1)}, {"id", t.integer(2)}});
        }) << qint64{1};
        // This row and the next check that keys match whole: "ids" is longer than "id" and "i" is
        // shorter, so comparing only the length of either one would wrongly accept a 7.
        QTest::newRow("missing") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"ids", t.integer(7)}});
        }) << qint64{0};
        QTest::newRow("a key that only begins alike") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"i", t.integer(7)}});
        }) << qint64{0};
        // An mpv_node keeps its value in a union, so the format must be checked before the integer
        // is read. Without that check, the bits of 42.0, of a text pointer or of a flag would come
        // back as a number.
        QTest::newRow("a double") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.real(42.0)}});
        }) << qint64{0};
        QTest::newRow("a text of digits") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.text("42")}});
        }) << qint64{0};
        QTest::newRow("a flag") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.flag(true)}});
        }) << qint64{0};
        // The map inside does hold an id of 42, but the search does not go down into an array's
        // items.
        QTest::newRow("an array holding it") << NodeOf([](MpvNodeTree& t) {
            return t.array({t.map({{"id", t.integer(42)}})});
        }) << qint64{0};
        QTest::newRow("an integer, not a map")
            << NodeOf([](MpvNodeTree& t) { return t.integer(42); }) << qint64{0};
    }
    void integers_are_int64_fields_only()
    {
        QFETCH(NodeOf, node);
        QFETCH(qint64, value);
        MpvNodeTree tree;
        QCOMPARE(Integer(node(tree), "id"), value);
    }

    // LoadedEntry() takes the entry's id from the result of a load. It gives 0 when the result
    // names none, names it as something other than an integer, or is not a map.
    void entries_come_from_the_load_data()
    {
        QTest::addColumn<NodeOf>("result");
        QTest::addColumn<qint64>("entry");
        QTest::newRow("named") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"playlist_entry_id", t.integer(7)}});
        }) << qint64{7};
        QTest::newRow("none named")
            << NodeOf([](MpvNodeTree& t) { return t.map({}); }) << qint64{0};
        QTest::newRow("named as a text") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"playlist_entry_id", t.text("7")}});
        }) << qint64{0};
        QTest::newRow("no result") << NodeOf([](MpvNodeTree& t) { return t.none(); }) << qint64{0};
    }
    void entries_come_from_the_load()
    {
        QFETCH(NodeOf, result);
        QFETCH(qint64, entry);
        MpvNodeTree tree;
        QCOMPARE(LoadedEntry(result(tree)), entry);
    }

    // Each field is judged by itself: one that is missing, of the wrong type or outside the range
    // of an int becomes 0, and the other is still used.
    void audio_params_give_rate_and_channels_data()
    {
        QTest::addColumn<NodeOf>("params");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::newRow("stereo") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"format", t.text("floatp")},
                          {"samplerate", t.integer(44100)},
                          {"channels", t.text("stereo")},
                          {"channel-count", t.integer(2)}});
        }) << 44100 << 2;
        QTest::newRow("no channel count") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"samplerate", t.integer(48000)}});
        }) << 48000 << 0;
        // The rate is dropped although 44100.0 is a whole number, while the channel count beside
        // it is kept.
        QTest::newRow("rate as a double") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"samplerate", t.real(44100.0)}, {"channel-count", t.integer(1)}});
        }) << 0 << 1;
        // Cut to an int, 2^32 + 44100 would read as 44100.
        QTest::newRow("rate beyond an int") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"samplerate", t.integer((std::int64_t{1} << 32) + 44100)},
                          {"channel-count", t.integer(2)}});
        }) << 0 << 2;
        // Cut to an int, the largest value would typically read as -1, so this row also catches a
        // negative rate. The smallest would read as 0 even when cut, so here it is the rate that
        // tells the two ways apart.
        QTest::newRow("largest integers") << NodeOf([](MpvNodeTree& t) {
            return t.map(
                {{"samplerate", t.integer(Largest)}, {"channel-count", t.integer(Smallest)}});
        }) << 0 << 0;
        // The upper bound is inclusive: the greatest int still fits and must come through
        // unchanged.
        QTest::newRow("largest int") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"samplerate", t.integer(std::numeric_limits<int>::max())}});
        }) << std::numeric_limits<int>::max()
                                     << 0;
        QTest::newRow("not a map") << NodeOf([](MpvNodeTree& t) {
            return t.array({t.integer(44100), t.integer(2)});
        }) << 0 << 0;
    }
    void audio_params_give_rate_and_channels()
    {
        QFETCH(NodeOf, params);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        MpvNodeTree tree;
        const AudioFacts facts = AudioParamsFacts(params(tree));
        QCOMPARE(facts.sampleRate, sampleRate);
        QCOMPARE(facts.channels, channels);
        // The parameters give only the rate and the channels. Codec and bitrate must keep their
        // empty values, even in the row whose parameters name a sample format.
        QVERIFY(facts.codec.isEmpty());
        QCOMPARE(facts.bitrate, 0.0);
    }

    // Two questions are put to the same track list. A picture is any video track not flagged as
    // album art, selected or not; the bitrate is that of the selected audio track, or 0 when it
    // states none.
    void tracks_tell_picture_and_stated_rate_data()
    {
        QTest::addColumn<NodeOf>("tracks");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<double>("bitrate");
        QTest::newRow("MP3 sound") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(
                t, "audio", {{"selected", t.flag(true)}, {"demux-bitrate", t.integer(128000)}})});
        }) << false << 128000.0;
        QTest::newRow("Ogg states no rate") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(t, "audio", {{"selected", t.flag(true)}})});
        }) << false << 0.0;
        // The first sound is flagged as not selected, so its 64000 is passed over and the 192000
        // of the second is given. Taking the first audio track or adding the rates up would fail
        // here.
        QTest::newRow("the selected of two sounds") << NodeOf([](MpvNodeTree& t) {
            return t.array(
                {Track(t, "audio",
                       {{"selected", t.flag(false)}, {"demux-bitrate", t.integer(64000)}}),
                 Track(t, "audio",
                       {{"selected", t.flag(true)}, {"demux-bitrate", t.integer(192000)}})});
        }) << false << 192000.0;
        // A track without a "selected" field counts as not selected, so its rate is not used.
        QTest::newRow("sound not selected") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(t, "audio", {{"demux-bitrate", t.integer(128000)}})});
        }) << false << 0.0;
        QTest::newRow("selected as an integer") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(
                t, "audio", {{"selected", t.integer(1)}, {"demux-bitrate", t.integer(128000)}})});
        }) << false << 0.0;
        QTest::newRow("rate as a text") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(
                t, "audio", {{"selected", t.flag(true)}, {"demux-bitrate", t.text("128000")}})});
        }) << false << 0.0;
        // A double cannot hold this integer exactly and rounds it to 2^63, so the expected value
        // goes through the same conversion.
        QTest::newRow("largest rate") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(
                t, "audio", {{"selected", t.flag(true)}, {"demux-bitrate", t.integer(Largest)}})});
        }) << false << static_cast<double>(Largest);
        // The video track carries no "selected" flag and still counts as a picture, unlike a
        // sound, which must be selected for its rate to count.
        QTest::newRow("video beside sound") << NodeOf([](MpvNodeTree& t) {
            return t.array(
                {Track(t, "video", {{"albumart", t.flag(false)}}),
                 Track(t, "audio",
                       {{"selected", t.flag(true)}, {"demux-bitrate", t.integer(96000)}})});
        }) << true << 96000.0;
        QTest::newRow("cover art") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(t, "video", {{"albumart", t.flag(true)}}), Track(t, "audio")});
        }) << false << 0.0;
        // Only a real flag marks album art. The integer 1 is not taken as true, so the track stays
        // a moving picture, the opposite of the row above.
        QTest::newRow("cover art told as an integer") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(t, "video", {{"albumart", t.integer(1)}})});
        }) << true << 0.0;
        QTest::newRow("type as an integer") << NodeOf([](MpvNodeTree& t) {
            return t.array({t.map({{"type", t.integer(1)}, {"selected", t.flag(true)}})});
        }) << false << 0.0;
        // The literal is split because a hex escape takes in every hex digit after it: written in
        // one piece, the "e" of "eo" would become part of the escape.
        QTest::newRow("type not UTF-8") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(t, "vid\xff"
                                     "eo"),
                            Track(t, "aud\xe9o",
                                  {{"selected", t.flag(true)}, {"demux-bitrate", t.integer(1)}})});
        }) << false << 0.0;
        // Types match whole, so a name that merely begins with "video" or "audio" is neither.
        QTest::newRow("type with more after it") << NodeOf([](MpvNodeTree& t) {
            return t.array({Track(t, "videos"),
                            Track(t, "audio2",
                                  {{"selected", t.flag(true)}, {"demux-bitrate", t.integer(1)}})});
        }) << false << 0.0;
        // The last item is a list that holds a proper video track. It does not count, since only
        // the direct items of the outer list are tracks.
        QTest::newRow("tracks that are not maps") << NodeOf([](MpvNodeTree& t) {
            return t.array({t.text("video"), t.none(), t.array({Track(t, "video")})});
        }) << false << 0.0;
        QTest::newRow("no tracks")
            << NodeOf([](MpvNodeTree& t) { return t.array({}); }) << false << 0.0;
        // The value under "0" is a real video track, but a map is not searched for tracks even
        // when its keys look like indexes.
        QTest::newRow("a map, not a list") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"0", Track(t, "video")}});
        }) << false << 0.0;
        // This map has a title and a nested map but no type, so it is passed over without a look
        // at what lies below.
        QTest::newRow("a deep map as a track")
            << NodeOf([](MpvNodeTree& t) { return t.array({DeepMap(t, 100000)}); }) << false << 0.0;
    }
    void tracks_tell_picture_and_stated_rate()
    {
        QFETCH(NodeOf, tracks);
        QFETCH(bool, picture);
        QFETCH(double, bitrate);
        MpvNodeTree tree;
        const mpv_node node = tracks(tree);
        // Both answers come from one node, so each row also checks that a list made for one
        // question leaves the other at its plain answer, such as a rate of 0 for cover art.
        QCOMPARE(HasMovingPicture(node), picture);
        QCOMPARE(StatedBitrate(node), bitrate);
    }

    // IndexesBeyond() finds the entry whose id is "first", keeps "count" entries from there on and
    // lists the rest of the playlist from the end backwards. Removing in that order keeps the
    // remaining indexes right, because taking an entry out moves only those after it. Entries
    // ahead of the first one are not listed.
    void entries_beyond_those_kept_go_last_first_data()
    {
        QTest::addColumn<NodeOf>("playlist");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("indexes");
        // Id 5 is at index 1 and one entry is kept, so the rest begins at 1 + 1 = 2. With four
        // entries that leaves 3 and 2, and index 0 is left alone.
        QTest::newRow("one kept of a playlist's entries") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {4, 5, 6, 7});
        }) << qint64{5} << 1 << std::vector<int>{3, 2};
        QTest::newRow("two kept") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {4, 5, 6, 7});
        }) << qint64{5} << 2 << std::vector<int>{3};
        // With nothing kept the rest begins at the found entry itself, index 1, so it is listed
        // after index 2.
        QTest::newRow("none kept, the first goes too") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {4, 5, 6});
        }) << qint64{5} << 0 << std::vector<int>{2, 1};
        QTest::newRow("none beyond") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {4, 5});
        }) << qint64{5} << 1 << std::vector<int>{};
        // The first is at index 0 and 20 are kept, which reaches past the two entries, so nothing
        // is left to list.
        QTest::newRow("more kept than there are") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {4, 5});
        }) << qint64{4} << 20 << std::vector<int>{};
        // Id 2 is at index 1, so indexes 3 and 2 go, although one of them holds 8 and the other 3.
        // Comparing ids with the first would work only for playlists whose ids rise one by one.
        QTest::newRow("the playlist's order, not the ids'") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {9, 2, 8, 3});
        }) << qint64{2} << 1 << std::vector<int>{3, 2};
        // When the id is not found there is no place to count from, and nothing is listed rather
        // than everything.
        QTest::newRow("the first not in the playlist") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {4, 5, 6});
        }) << qint64{9} << 1 << std::vector<int>{};
        // Adding the count to this id would overflow. Counting by position does not touch the id:
        // the first is at index 0, so index 1 is listed.
        QTest::newRow("largest id") << NodeOf([](MpvNodeTree& t) {
            return Entries(t, {Largest, 1});
        }) << Largest << 1 << std::vector<int>{1};
        // Items with no usable id still take up a place. The first is at index 0 and the text at
        // index 1 is the second one kept, so indexes 3 and 2 are listed.
        QTest::newRow("entries without an id count by their place") << NodeOf([](MpvNodeTree& t) {
            return t.array({t.map({{"id", t.integer(1)}}), t.text("b"),
                            t.map({{"id", t.text("9")}}), t.map({{"filename", t.text("a")}})});
        }) << qint64{1} << 2 << std::vector<int>{3, 2};
        // The map's own id equals the one sought, so only the check for a list keeps the result
        // empty.
        QTest::newRow("not a list") << NodeOf([](MpvNodeTree& t) {
            return t.map({{"id", t.integer(9)}});
        }) << qint64{9} << 0 << std::vector<int>{};
    }
    void entries_beyond_those_kept_go_last_first()
    {
        QFETCH(NodeOf, playlist);
        QFETCH(qint64, first);
        QFETCH(int, count);
        QFETCH(std::vector<int>, indexes);
        MpvNodeTree tree;
        QCOMPARE(IndexesBeyond(playlist(tree), first, count), indexes);
    }

    // The mpv reason and error travel as plain ints, since their enums are not declared as
    // metatypes here. Stop and quit share one answer, and an error is looked at only when the
    // reason is an error.
    void file_ends_say_why_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("error");
        QTest::addColumn<EndReason>("endReason");
        QTest::addColumn<EndError>("endError");
        QTest::newRow("finished") << int{MPV_END_FILE_REASON_EOF} << 0 << EndReason::Finished
                                  << EndError::None;
        QTest::newRow("stopped") << int{MPV_END_FILE_REASON_STOP} << 0 << EndReason::Stopped
                                 << EndError::None;
        QTest::newRow("quit") << int{MPV_END_FILE_REASON_QUIT} << 0 << EndReason::Stopped
                              << EndError::None;
        QTest::newRow("redirected")
            << int{MPV_END_FILE_REASON_REDIRECT} << 0 << EndReason::Redirected << EndError::None;
        QTest::newRow("no sound output")
            << int{MPV_END_FILE_REASON_ERROR} << int{MPV_ERROR_AO_INIT_FAILED} << EndReason::Failed
            << EndError::AudioOutput;
        QTest::newRow("unknown format")
            << int{MPV_END_FILE_REASON_ERROR} << int{MPV_ERROR_UNKNOWN_FORMAT} << EndReason::Failed
            << EndError::UnknownFormat;
        QTest::newRow("nothing to play")
            << int{MPV_END_FILE_REASON_ERROR} << int{MPV_ERROR_NOTHING_TO_PLAY} << EndReason::Failed
            << EndError::NothingToPlay;
        QTest::newRow("loading failed")
            << int{MPV_END_FILE_REASON_ERROR} << int{MPV_ERROR_LOADING_FAILED} << EndReason::Failed
            << EndError::LoadingFailed;
        // An error code without a value of its own falls under Other, so it is still told apart
        // from a failure that gives no code.
        QTest::newRow("another error") << int{MPV_END_FILE_REASON_ERROR} << int{MPV_ERROR_GENERIC}
                                       << EndReason::Failed << EndError::Other;
        // A code of 0 stays None, yet the file still counts as failed: the reason decides that,
        // not the code.
        QTest::newRow("failed without an error")
            << int{MPV_END_FILE_REASON_ERROR} << 0 << EndReason::Failed << EndError::None;
        // The code is set but the reason says that the file played to its end, so the code is
        // ignored.
        QTest::newRow("an error kept only for a failure")
            << int{MPV_END_FILE_REASON_EOF} << int{MPV_ERROR_LOADING_FAILED} << EndReason::Finished
            << EndError::None;
    }
    void file_ends_say_why()
    {
        QFETCH(int, reason);
        QFETCH(int, error);
        QFETCH(EndReason, endReason);
        QFETCH(EndError, endError);
        mpv_event_end_file end{};
        end.reason = static_cast<mpv_end_file_reason>(reason);
        end.error = error;
        // The ids and the count differ from one another, so a field copied from the wrong place
        // shows up below. They are expected for every reason, not only for a redirect.
        end.playlist_entry_id = 12;
        end.playlist_insert_id = 13;
        end.playlist_insert_num_entries = 4;
        const FileEnd fileEnd = FileEndOf(end);
        QCOMPARE(fileEnd.reason, endReason);
        QCOMPARE(fileEnd.error, endError);
        QCOMPARE(fileEnd.entry, qint64{12});
        QCOMPARE(fileEnd.firstInserted, qint64{13});
        QCOMPARE(fileEnd.inserted, 4);
    }

    // The fuzzer's seeds are written in the bytes the tree reads: a track list
    // read from them must mean what it would mean built by hand.
    void bytes_read_as_the_tree_says()
    {
        // array of 2: map of 2 {type: "video", albumart: flag 0}, map of 3 {type: "audio",
        // selected: flag 1, demux-bitrate: 128000}
        const std::uint8_t bytes[] = {5,  2, 6, 2, 0, 1, 12, 1,    2, 0, 6, 3, 0, 1,
                                      13, 2, 2, 1, 3, 3, 0,  0xF4, 1, 0, 0, 0, 0, 0};
        MpvNodeTree tree;
        const mpv_node tracks = tree.read(bytes, sizeof bytes);
        // The video track says outright that it is not album art, so a flag of 0 must be read as
        // false and not merely as present.
        QVERIFY(HasMovingPicture(tracks));
        QCOMPARE(StatedBitrate(tracks), 128000.0);
        // Raw text past the words, and bytes that run out.
        const std::uint8_t title[] = {6,   1,   0x80 + 9, 'i', 'c',      'y', '-', 't', 'i',
                                      't', 'l', 'e',      1,   0x80 + 4, 'C', 'a', 'f', 0xE9};
        // The raw byte 0xE9 at the end is not UTF-8, so this also goes through the fallback for
        // text in another encoding.
        QCOMPARE(MetadataFromNode(tree.read(title, sizeof title)),
                 (QVariantMap{{"icy-title", QString::fromUtf8("Caf\xc3\xa9")}}));
        // The input stops before the map is complete. What comes back must still be a node that
        // can be decoded, here one without any texts.
        const std::uint8_t cut[] = {6, 200, 8};
        QCOMPARE(MetadataFromNode(tree.read(cut, sizeof cut)), QVariantMap{});
    }
};

// Creates a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(MpvDecodersTest)
#include "tst_mpv_decoders.moc"
