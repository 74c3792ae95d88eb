#include "vantorel/recall_client/timeline_moments.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantorel::recall_client {
namespace {

// A moment with every listed field set, long strings included (their lengths take more than
// one byte in the arena).
RecallMoment fullMoment(std::string id, std::int64_t at) {
    return {
        .id = std::move(id),
        .session_id = "session-1",
        .captured_at_ms = at,
        .image_artifact_id = "image-" + std::to_string(at),
        .is_favorite = true,
        .audio_artifact_id = "audio-1",
        .audio_started_at_ms = at - 500,
        .accessibility_artifact_id = "ax-1",
        .application_name = "Files",
        .bundle_identifier = "org.gnome.Nautilus",
        .window_title = std::string(300, 't') + "é",
        .url = "https://example.test/" + std::string(20'000, 'u'),
        .document = std::string(),
        .gop =
            RecallGopRef{.segment_id = "segment-7", .index = 3, .keyframe_index = 1, .frame_count = 9, .codec = "av1"},
        .still_origin = "import"};
}

RecallMoment bareMoment(std::string id, std::int64_t at) {
    return {.id = std::move(id), .session_id = "session-2", .captured_at_ms = at};
}

TEST(TimelineMoments, GiveBackEveryListedFieldButTheText) {
    auto full = fullMoment("a", 10'000);
    full.ocr_text = "what the screen said";
    full.transcript_text = "what was said";
    const std::vector<RecallMoment> listed{full, bareMoment("b", 20'000), fullMoment("c", 30'000)};
    const TimelineMoments moments(listed);
    ASSERT_EQ(moments.size(), 3u);
    auto expected = full;
    expected.ocr_text.reset();
    expected.transcript_text.reset();
    EXPECT_EQ(moments.at(0), expected);
    EXPECT_EQ(moments.at(1), listed[1]) << "absent values stay absent, not empty";
    EXPECT_EQ(moments.at(2), listed[2]);
    EXPECT_EQ(moments.id(2), "c");
    EXPECT_EQ(moments.key(1), (RecallTimelineKey{20'000, "b"}));
    EXPECT_TRUE(moments.isFavorite(0));
    EXPECT_FALSE(moments.isFavorite(1));
    EXPECT_EQ(moments.applicationIndex(0), moments.applicationIndex(2)) << "one application, one table place";
    EXPECT_NE(moments.applicationIndex(0), moments.applicationIndex(1));
    EXPECT_EQ(moments.application(1), TimelineApplication{});
}

TEST(TimelineMoments, AppendedRangesKeepTheirValuesAcrossTables) {
    // The two lists intern their values in different orders.
    const TimelineMoments older(std::vector{bareMoment("a", 1'000), fullMoment("b", 2'000), fullMoment("c", 3'000)});
    const TimelineMoments newer(std::vector{fullMoment("d", 4'000), bareMoment("e", 5'000)});
    TimelineMoments joined;
    joined.append(older, 1, 3);
    joined.append(newer, 0, 2);
    ASSERT_EQ(joined.size(), 4u);
    EXPECT_EQ(joined.at(0), older.at(1));
    EXPECT_EQ(joined.at(1), older.at(2));
    EXPECT_EQ(joined.at(2), newer.at(0));
    EXPECT_EQ(joined.at(3), newer.at(1));
    EXPECT_TRUE(joined.sameMoment(3, newer, 1));
    EXPECT_FALSE(joined.sameMoment(2, newer, 1));
    EXPECT_EQ(joined, TimelineMoments(std::vector{older.at(1), older.at(2), newer.at(0), newer.at(1)}));
    EXPECT_NE(joined, TimelineMoments(std::vector{older.at(1), older.at(2), newer.at(0)}));
}

TEST(TimelineMoments, AValueRepeatedByTheNextMomentIsHeldOnce) {
    const auto inWindow = [](std::string id, std::int64_t at, std::optional<std::string> title) {
        auto moment = bareMoment(std::move(id), at);
        moment.image_artifact_id = "image-" + std::to_string(at);
        moment.audio_artifact_id = "audio-segment-1";
        moment.window_title = std::move(title);
        return moment;
    };
    const std::vector<RecallMoment> listed{inWindow("a", 1, "Report"),     inWindow("b", 2, "Report"),
                                           inWindow("c", 3, std::nullopt), inWindow("d", 4, "Report"),
                                           inWindow("e", 5, ""),           inWindow("f", 6, "")};
    const TimelineMoments moments(listed);
    for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(moments.at(i), listed[i]) << i;
    // "Report" twice (after the absent title), the audio id once, "" once: 7 + 7 + 16 + 1 bytes.
    const std::size_t ids = 6 * 2;
    const std::size_t images = 6 * (1 + std::string("image-1").size());
    EXPECT_EQ(moments.textBytes(), ids + images + 2 * 7 + 16 + 1);
    // Appending keeps sharing with the moment before, across lists.
    TimelineMoments joined(std::vector{listed[0]});
    joined.append(moments, 1, 2);
    EXPECT_EQ(joined.textBytes(), 2 * 2 + 2 * images / 6 + 7 + 16);
    EXPECT_EQ(joined.at(1), listed[1]);
}

TEST(TimelineMoments, ASplicedListSharesItsLeadAndReadsAsOneList) {
    std::vector<RecallMoment> listed;
    for (int i = 0; i < 5'000; ++i) {
        auto moment = bareMoment("m" + std::to_string(i), i * 1'000);
        moment.application_name = i % 2 ? "Files" : "Terminal";
        listed.push_back(std::move(moment));
    }
    TimelineMoments year(listed);
    year.index();
    // A refresh asks for the newest 20 again: one came back changed, one was recorded since.
    std::vector<RecallMoment> expected = listed;
    expected[4'990].is_favorite = true;
    expected[4'980].application_name = "Files";
    expected.push_back(bareMoment("m5000", 5'000'000));
    expected.back().application_name = "Files";
    const std::vector<RecallMoment> tail(expected.begin() + 4'980, expected.end());
    TimelineMoments spliced = year.leading(4'980);
    spliced.append(TimelineMoments(tail), 0, tail.size());
    spliced.index();
    ASSERT_EQ(spliced.size(), expected.size());
    EXPECT_EQ(spliced, TimelineMoments(expected));
    EXPECT_FALSE(year.isFavorite(4'990)) << "the list it was spliced from is unchanged";
    // The first changed moment, whether the lists share their lead or hold it apart.
    EXPECT_EQ(spliced.commonPrefix(year), 4'980u);
    EXPECT_EQ(TimelineMoments(listed).commonPrefix(spliced), 4'980u);
    EXPECT_EQ(spliced.leading(4'990).commonPrefix(spliced), 4'990u);
    EXPECT_EQ(spliced.commonPrefix(TimelineMoments(expected)), expected.size());
    for (const std::size_t place : {std::size_t(0), std::size_t(4'979), std::size_t(4'990), std::size_t(5'000)})
        EXPECT_EQ(spliced.find("m" + std::to_string(place)), place);
    // Application places stay apart across blocks: the open block's first, "Files", is not the
    // shared block's first, "Terminal".
    EXPECT_EQ(spliced.applicationIndex(0), spliced.applicationIndex(2));
    EXPECT_NE(spliced.applicationIndex(0), spliced.applicationIndex(4'980));
    // A lead shorter than a shared block hides the block's later moments.
    const TimelineMoments first = spliced.leading(100);
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(first.find("m99"), 99u);
    EXPECT_EQ(first.find("m100"), std::nullopt);
    EXPECT_EQ(first.find("m4990"), std::nullopt);
    TimelineMoments copied;
    copied.append(spliced, 4'970, 4'990);
    EXPECT_EQ(copied, TimelineMoments(std::vector(expected.begin() + 4'970, expected.begin() + 4'990)));
}

// A splice in the middle shares the moments after it: they read as before, found where they now
// stand, with the moments put in between, and the list they came from is unchanged.
TEST(TimelineMoments, AListSplicedInTheMiddleSharesWhatFollowsAndReadsAsOneList) {
    std::vector<RecallMoment> listed;
    for (int i = 0; i < 10'000; ++i) {
        auto moment = bareMoment("m" + std::to_string(i), i * 1'000);
        moment.application_name = i % 3 ? "Files" : "Terminal";
        listed.push_back(std::move(moment));
    }
    TimelineMoments year(listed);
    year.index();  // one shared block
    year.append(TimelineMoments(std::vector(listed.begin(), listed.begin() + 10)), 0, 10);
    year.index();  // and an open one after it
    std::vector<RecallMoment> expected(listed.begin(), listed.begin() + 3'000);
    std::vector<RecallMoment> window;
    for (int i = 3'000; i < 3'010; i += 2) window.push_back(bareMoment("w" + std::to_string(i), i * 1'000 + 1));
    expected.insert(expected.end(), window.begin(), window.end());
    expected.insert(expected.end(), listed.begin() + 3'020, listed.end());
    expected.insert(expected.end(), listed.begin(), listed.begin() + 10);

    TimelineMoments spliced = year.leading(3'000);
    spliced.append(TimelineMoments(window), 0, window.size());
    spliced.appendShared(year, 3'020, year.size());
    spliced.index();
    EXPECT_EQ(spliced, TimelineMoments(expected));
    EXPECT_EQ(year.size(), 10'010u) << "the list it was spliced from is unchanged";
    for (const auto& [id, place] : std::vector<std::pair<std::string, std::size_t>>{
             {"m2999", 2'999}, {"w3002", 3'001}, {"m3020", 3'005}, {"m9999", 9'984}, {"w3008", 3'004}}) {
        EXPECT_EQ(spliced.find(id), place) << id;
    }
    EXPECT_EQ(spliced.find("m3019"), std::nullopt) << "left out by the splice, though its block holds it";
    EXPECT_EQ(spliced.applicationIndex(3'005), spliced.applicationIndex(3'008));
    EXPECT_EQ(spliced.application(3'005), year.application(3'020));
    // Spliced again after the window: the list shares the same block from two places.
    TimelineMoments again = spliced.leading(5'000);
    again.appendShared(spliced, 5'001, spliced.size());
    again.index();
    EXPECT_EQ(again.size(), spliced.size() - 1);
    EXPECT_EQ(again.commonPrefix(spliced), 5'000u);
    EXPECT_EQ(again.at(5'000), spliced.at(5'001));
    EXPECT_EQ(again.find(spliced.id(5'001)), 5'000u);
}

TEST(TimelineMoments, FindTheFirstMomentOfAnIdentifierWithOrWithoutTheIndex) {
    TimelineMoments moments(std::vector{bareMoment("m3", 1'000), bareMoment("m1", 2'000), bareMoment("m3", 3'000),
                                        bareMoment("m2", 4'000)});
    for (const bool indexed : {false, true}) {
        if (indexed) moments.index();
        EXPECT_EQ(moments.find("m1"), 1u) << indexed;
        EXPECT_EQ(moments.find("m3"), 0u) << indexed;
        EXPECT_EQ(moments.find("m2"), 3u) << indexed;
        EXPECT_EQ(moments.find("m"), std::nullopt) << indexed;
        EXPECT_EQ(moments.find("m4"), std::nullopt) << indexed;
    }
    moments.push_back(bareMoment("m0", 5'000));
    EXPECT_EQ(moments.find("m0"), 4u) << "a moment added after the index is still found";
    EXPECT_EQ(TimelineMoments().find("m1"), std::nullopt);
}

// The daemon's moment identifiers are lower-case UUIDs: each is held as its 16 bytes, and reads,
// sorts, finds and compares as the text it came as. Any other identifier is held as text.
TEST(TimelineMoments, AnIdentifierInUuidFormIsHeldAsSixteenBytes) {
    const std::vector<RecallMoment> listed{
        bareMoment("0193a5b2-7c4d-7e8f-9a0b-1c2d3e4f5a6c", 1'000),
        bareMoment("0193A5B2-7C4D-7E8F-9A0B-1C2D3E4F5A6B", 2'000),  // upper case: text
        bareMoment("0193a5b2-7c4d-7e8f-9a0b-1c2d3e4f5a6b", 3'000),
        bareMoment("m1", 4'000),
        bareMoment("0193a5b2-7c4d-7e8f-9a0b-1c2d3e4f5a6", 5'000),   // one digit short: text
        bareMoment("0193a5b2x7c4d-7e8f-9a0b-1c2d3e4f5a6b", 6'000),  // no dash: text
    };
    TimelineMoments moments(listed);
    EXPECT_EQ(moments.textBytes(), 16 + 37 + 16 + 3 + 36 + 37);
    for (const bool indexed : {false, true}) {
        if (indexed) moments.index();
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(moments.at(i), listed[i]) << i;
            EXPECT_EQ(moments.find(listed[i].id), i) << indexed << " " << i;
        }
        EXPECT_EQ(moments.find("0193a5b2-7c4d-7e8f-9a0b-1c2d3e4f5a6d"), std::nullopt) << indexed;
        EXPECT_EQ(moments.find("0193a5b2-7c4d-7e8f-9a0b-1c2d3e4f5a6"), 4u) << indexed;
    }
    EXPECT_EQ(moments.key(2), (RecallTimelineKey{3'000, listed[2].id}));
    TimelineMoments copied;
    copied.append(moments, 0, moments.size());
    EXPECT_EQ(copied, moments);
    EXPECT_EQ(copied.textBytes(), moments.textBytes());
    const TimelineMoments aDigitApart(std::vector{bareMoment("0193a5b2-7c4d-7e8f-9a0b-1c2d3e4f5a6b", 1'000)});
    EXPECT_FALSE(moments.sameMoment(0, aDigitApart, 0));
    EXPECT_TRUE(moments.sameMoment(2, TimelineMoments(std::vector{listed[2]}), 0));
}

// A record keeps a codec's or a still origin's table place in one byte: 255 distinct values a
// list, then a new one is refused while the known ones still come in.
TEST(TimelineMoments, ATableAtItsLimitRefusesNewValuesButTakesKnownOnes) {
    const auto encoded = [](int i, std::string codec) {
        auto moment = bareMoment("m" + std::to_string(i), i);
        moment.gop = RecallGopRef{.segment_id = "segment", .codec = std::move(codec)};
        return moment;
    };
    TimelineMoments moments;
    for (int i = 0; i < 255; ++i) moments.push_back(encoded(i, "codec-" + std::to_string(i)));
    moments.push_back(encoded(255, "codec-254"));
    EXPECT_EQ(moments.at(255).gop->codec, "codec-254");
    EXPECT_THROW(moments.push_back(encoded(256, "codec-255")), std::length_error);
    EXPECT_EQ(moments.at(3), encoded(3, "codec-3"));
}

}  // namespace
}  // namespace vantorel::recall_client
