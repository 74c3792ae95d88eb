#include "vantorel/overlay/recall_image_repository.hpp"
#include "vantorel/recall_testing/eventually.hpp"

#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vantorel::overlay {
namespace {

using namespace recall_client;
const std::vector<std::uint8_t> threeBytes{1, 2, 3};

// Counts what the repository asks; an artifact read waits until the test lets it answer.
class CountingDaemon : public RecallDaemonServing {
public:
    std::atomic<int> artifactReads = 0;
    std::vector<std::tuple<std::string, std::uint16_t, std::string>> frameReads;
    std::shared_future<void> answer = std::async(std::launch::deferred, [] {}).share();

    ClientResult<std::vector<RecallSession>> sessions() override { return {}; }
    ClientResult<std::vector<RecallMoment>> timeline() override { return {}; }
    ClientResult<std::vector<RecallMoment>> timeline(std::int64_t) override { return {}; }
    ClientResult<std::vector<RecallMoment>> moments(std::string) override { return {}; }
    ClientResult<std::vector<RecallMoment>> recallWindow(std::string, std::int64_t, std::int64_t) override {
        return {};
    }
    ClientResult<ArtifactPayload> artifact(std::string id) override {
        ++artifactReads;
        answer.wait();
        return ArtifactPayload{id, "image/jpeg", common::SecureBuffer::copy_of(std::vector<std::uint8_t>{1, 2, 3})};
    }
    ClientResult<ArtifactPayload> gopFrame(std::string segment, std::uint16_t index, std::string mode) override {
        frameReads.emplace_back(segment, index, mode);
        return ArtifactPayload{segment, "video/x-ivf", common::SecureBuffer::copy_of(std::vector<std::uint8_t>{9})};
    }
};

TEST(RecallImageRepository, IdentifiersNameTheirRequests) {
    CountingDaemon daemon;
    ASSERT_TRUE(RecallImageRepository::fetch(daemon, "gop:S#12"));
    ASSERT_TRUE(RecallImageRepository::fetch(daemon, "gop-poster:S#0"));
    EXPECT_EQ(daemon.frameReads, (decltype(daemon.frameReads){{"S", 12, "exact"}, {"S", 0, "poster"}}));
    for (const std::string bad : {"gop:S#1#2", "gop:S#", "gop:#3", "gop:S#70000", "gop:S#x", "gop-poster:S"}) {
        const auto result = RecallImageRepository::fetch(daemon, bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(*result.error().daemon(), DaemonClientError::invalidResponse()) << bad;
    }
    EXPECT_EQ(daemon.frameReads.size(), 2u);
    EXPECT_EQ(RecallImageRepository::fetch(daemon, "GOP:S#1").value(), threeBytes);
    EXPECT_EQ(daemon.artifactReads, 1);
}

TEST(RecallImageRepository, ConcurrentAsksShareOneFetchAndTheCacheServesTheNext) {
    auto daemon = std::make_shared<CountingDaemon>();
    std::promise<void> release;
    daemon->answer = release.get_future().share();
    RecallImageRepository repository(daemon);
    auto first = repository.data("still-1");
    auto second = repository.data("still-1");
    // A third asker: each one gets the whole answer, none is left with what another took.
    auto third = repository.data("still-1");
    ASSERT_TRUE(recall_testing::eventually([&] { return daemon->artifactReads == 1; }));
    release.set_value();
    EXPECT_EQ(QCoro::waitFor(std::move(first)).value(), threeBytes);
    EXPECT_EQ(QCoro::waitFor(std::move(second)).value(), threeBytes);
    EXPECT_EQ(QCoro::waitFor(std::move(third)).value(), threeBytes);
    EXPECT_EQ(QCoro::waitFor(repository.data("still-1")).value(), threeBytes);
    EXPECT_EQ(daemon->artifactReads, 1);

    repository.clearSensitiveData();
    EXPECT_TRUE(QCoro::waitFor(repository.data("still-1")));
    EXPECT_EQ(daemon->artifactReads, 2);
}

TEST(RecallImageRepository, AFetchThatEndsAfterAClearIsNotCached) {
    auto daemon = std::make_shared<CountingDaemon>();
    std::promise<void> release;
    daemon->answer = release.get_future().share();
    RecallImageRepository repository(daemon);
    auto pending = repository.data("still-2");
    ASSERT_TRUE(recall_testing::eventually([&] { return daemon->artifactReads == 1; }));
    repository.clearSensitiveData();
    release.set_value();
    EXPECT_TRUE(QCoro::waitFor(std::move(pending)));
    EXPECT_TRUE(QCoro::waitFor(repository.data("still-2")));
    EXPECT_EQ(daemon->artifactReads, 2);
}

}  // namespace
}  // namespace vantorel::overlay
