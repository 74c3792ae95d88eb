#include <gtest/gtest.h>

#include <QCoreApplication>

#include "qt_test_support.hpp"
#include "vantorel/timeline/recall_image_caches.hpp"

namespace vantorel::timeline {
namespace {

using namespace qt_test;

struct Answer {
    bool arrived = false;
    DisplayFramePtr frame;
};

RecallDecodedImageCache::FrameDone into(Answer& answer) {
    return [&answer](DisplayFramePtr frame) {
        answer.arrived = true;
        answer.frame = std::move(frame);
    };
}

TEST(RecallDecodedImageCacheTest, ConcurrentRequestsShareOneLoadAndTheResultIsKept) {
    RecallFrameDecoder decoder;
    RecallDecodedImageCache cache(decoder);
    ManualLoader source;
    Answer first;
    Answer second;
    cache.frame("gop:s#3", source.loader(), DecodePriority::userInitiated, into(first));
    cache.frame("gop:s#3", source.loader(), DecodePriority::userInitiated, into(second));
    EXPECT_EQ(source.calls["gop:s#3"], 1);
    source.answer("gop:s#3", jpeg_bytes());
    ASSERT_TRUE(eventually([&] { return first.arrived && second.arrived; }));
    ASSERT_TRUE(first.frame);
    EXPECT_EQ(first.frame, second.frame);
    EXPECT_EQ(cache.cached("gop:s#3"), first.frame);
    EXPECT_FALSE(cache.isInFlight("gop:s#3"));
    EXPECT_EQ(cache.totalCost(), 24 * 16 * 3 / 2);

    // A failure answers null, keeps nothing and the next request loads again.
    Answer failed;
    cache.frame("art-1", source.loader(), DecodePriority::userInitiated, into(failed));
    source.answer("art-1", std::nullopt);
    EXPECT_TRUE(failed.arrived);
    EXPECT_FALSE(failed.frame);
    EXPECT_FALSE(cache.isInFlight("art-1"));
    Answer undecodable;
    cache.frame("art-1", source.loader(), DecodePriority::userInitiated, into(undecodable));
    EXPECT_EQ(source.calls["art-1"], 2);
    source.answer("art-1", common::SecureBuffer::copy_of(std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_TRUE(eventually([&] { return undecodable.arrived; }));
    EXPECT_FALSE(undecodable.frame);
    EXPECT_FALSE(cache.cached("art-1"));
}

TEST(RecallDecodedImageCacheTest, PrefetchesRunOneAtATimeAndANewListReplacesTheOld) {
    RecallFrameDecoder decoder;
    RecallDecodedImageCache cache(decoder);
    ManualLoader source;
    Answer a;
    cache.frame("A", source.loader(), DecodePriority::userInitiated, into(a));
    source.answer("A", jpeg_bytes());
    ASSERT_TRUE(eventually([&] { return a.arrived; }));
    Answer b;
    cache.frame("B", source.loader(), DecodePriority::userInitiated, into(b));

    cache.prefetch({"A", "B", "C", "D"}, source.loader());
    EXPECT_EQ(source.calls["C"], 1);
    EXPECT_EQ(source.calls["D"], 0);
    EXPECT_EQ(cache.activePrefetches(), 1);
    EXPECT_EQ(cache.pendingPrefetchCount(), 1);
    source.answer("C", std::nullopt);  // a failed prefetch lets the next one start too
    ASSERT_TRUE(eventually([&] { return source.calls["D"] == 1; }));

    cache.prefetch({"E", "F"}, source.loader());
    EXPECT_EQ(source.calls["E"], 0);  // D still runs
    cache.prefetch({}, source.loader());
    EXPECT_EQ(cache.pendingPrefetchCount(), 0);
    source.answer("D", jpeg_bytes());
    ASSERT_TRUE(eventually([&] { return cache.activePrefetches() == 0; }));
    EXPECT_EQ(source.calls["E"], 0);
    EXPECT_TRUE(cache.cached("D"));
}

TEST(RecallDecodedImageCacheTest, ScrubPreviewsCancelExactFramesAndTheTokenProtectsTheNewerLoad) {
    RecallFrameDecoder decoder;
    RecallDecodedImageCache cache(decoder);
    ManualLoader source;
    Answer exact;
    Answer poster;
    Answer plain;
    cache.frame("gop:s#7", source.loader(), DecodePriority::userInitiated, into(exact));
    cache.frame("gop-poster:s#0", source.loader(), DecodePriority::userInitiated, into(poster));
    cache.frame("art", source.loader(), DecodePriority::userInitiated, into(plain));
    cache.prefetch({"P"}, source.loader());
    cache.prefetch({"P", "Q"}, source.loader());
    cache.prioritizeScrubPreviews();
    EXPECT_EQ(cache.pendingPrefetchCount(), 0);
    EXPECT_TRUE(exact.arrived);
    EXPECT_FALSE(exact.frame);
    EXPECT_FALSE(poster.arrived);
    EXPECT_FALSE(plain.arrived);
    EXPECT_TRUE(cache.isInFlight("gop-poster:s#0"));

    Answer again;
    cache.frame("gop:s#7", source.loader(), DecodePriority::userInitiated, into(again));
    EXPECT_EQ(source.calls["gop:s#7"], 2);
    source.answer("gop:s#7", jpeg_bytes(32, 32));  // the cancelled first load ends
    QCoreApplication::processEvents();
    EXPECT_TRUE(cache.isInFlight("gop:s#7"));
    EXPECT_FALSE(cache.cached("gop:s#7"));
    EXPECT_FALSE(again.arrived);
    source.answer("gop:s#7", jpeg_bytes(40, 40));
    ASSERT_TRUE(eventually([&] { return again.arrived; }));
    ASSERT_TRUE(again.frame);
    EXPECT_EQ(again.frame->pixelSize(), std::pair(40, 40));
    EXPECT_EQ(cache.cached("gop:s#7"), again.frame);
}

TEST(RecallDecodedImageCacheTest, ClearingZeroesTheStillsAndKeepsNothingThatArrivesLater) {
    RecallFrameDecoder decoder;
    RecallDecodedImageCache cache(decoder);
    ManualLoader source;
    Answer shown;
    cache.frame("A", source.loader(), DecodePriority::userInitiated, into(shown));
    source.answer("A", jpeg_bytes());
    ASSERT_TRUE(eventually([&] { return shown.arrived; }));
    ASSERT_TRUE(shown.frame);
    ASSERT_FALSE(all_zero(shown.frame->pixelBuffer()->data));

    Answer loading;
    cache.frame("B", source.loader(), DecodePriority::userInitiated, into(loading));
    cache.clearSensitiveData();
    EXPECT_TRUE(all_zero(shown.frame->pixelBuffer()->data));
    EXPECT_FALSE(cache.cached("A"));
    EXPECT_TRUE(loading.arrived);
    EXPECT_FALSE(loading.frame);
    source.answer("B", jpeg_bytes());
    QCoreApplication::processEvents();
    EXPECT_FALSE(cache.cached("B"));
    EXPECT_EQ(cache.totalCost(), 0);
}

TEST(RecallThumbnailCacheTest, ALoadClearedAndRequestedAgainNeverDropsTheNewerLoad) {
    RecallFrameDecoder decoder;
    RecallThumbnailCache cache(decoder);
    ManualLoader source;
    ThumbnailPtr oldImage;
    bool oldArrived = false;
    cache.image("m1", source.loader(), [&](ThumbnailPtr image) {
        oldArrived = true;
        oldImage = std::move(image);
    });
    cache.clearSensitiveData();
    ThumbnailPtr newImage;
    bool newArrived = false;
    cache.image("m1", source.loader(), [&](ThumbnailPtr image) {
        newArrived = true;
        newImage = std::move(image);
    });
    EXPECT_EQ(source.calls["m1"], 2);

    source.answer("m1", jpeg_bytes(20, 10));
    ASSERT_TRUE(eventually([&] { return oldArrived; }));
    // The load from before the clear still answers its waiter, keeps nothing, and leaves the
    // newer load in place, so a third request joins it instead of loading again.
    ASSERT_TRUE(oldImage);
    EXPECT_EQ(oldImage->width, 20);
    EXPECT_FALSE(cache.cached("m1"));
    EXPECT_TRUE(cache.isInFlight("m1"));
    cache.image("m1", source.loader(), [](const ThumbnailPtr&) {});
    EXPECT_EQ(source.calls["m1"], 2);

    source.answer("m1", jpeg_bytes(30, 10));
    ASSERT_TRUE(eventually([&] { return newArrived; }));
    ASSERT_TRUE(cache.cached("m1"));
    EXPECT_EQ(cache.cached("m1")->width, 30);
    EXPECT_EQ(cache.cached("m1")->format, PixelPicture::Format::bgra);

    const ThumbnailPtr kept = cache.cached("m1");
    cache.clearSensitiveData();
    EXPECT_TRUE(all_zero(kept->data));
    EXPECT_FALSE(cache.cached("m1"));
}

TEST(RecallThumbnailCacheTest, PrefetchSkipsCachedAndLoadingIds) {
    RecallFrameDecoder decoder;
    RecallThumbnailCache cache(decoder);
    ManualLoader source;
    cache.prefetch({"a", "b", "a"}, source.loader());
    EXPECT_EQ(source.calls["a"], 1);
    EXPECT_EQ(source.calls["b"], 1);
    source.answer("a", jpeg_bytes());
    ASSERT_TRUE(eventually([&] { return cache.cached("a") != nullptr; }));
    cache.prefetch({"a", "b", "c"}, source.loader());
    EXPECT_EQ(source.calls["a"], 1);
    EXPECT_EQ(source.calls["b"], 1);
    EXPECT_EQ(source.calls["c"], 1);
    source.answer("b", std::nullopt);
    EXPECT_FALSE(cache.isInFlight("b"));
}

}  // namespace
}  // namespace vantorel::timeline
