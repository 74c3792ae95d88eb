#include "vantorel/common/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace vantorel::common {
namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t timestamp_ms_of(const std::string& id) {
    const std::string digits = id.substr(0, 8) + id.substr(9, 4);
    return static_cast<std::int64_t>(std::stoull(digits, nullptr, 16));
}

TEST(UuidV7, IsCanonicalVersion7WithTheCurrentTime) {
    const std::int64_t before = now_ms();
    const std::string id = new_uuid_v7();
    const std::int64_t after = now_ms();

    EXPECT_TRUE(is_canonical_uuid(id)) << id;
    EXPECT_EQ(id[14], '7') << id;
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    EXPECT_GE(timestamp_ms_of(id), before);
    EXPECT_LE(timestamp_ms_of(id), after);
}

TEST(UuidV7, IdsMadeInARowStrictlyIncrease) {
    // Far more ids than fit in distinct milliseconds, so many share one.
    std::vector<std::string> ids(20'000);
    std::generate(ids.begin(), ids.end(), new_uuid_v7);
    for (std::size_t i = 1; i < ids.size(); ++i) {
        ASSERT_LT(ids[i - 1], ids[i]) << "at " << i;
    }
}

TEST(UuidV7, ThreadsGetDistinctIdsEachInOrder) {
    constexpr int thread_count = 4;
    constexpr int per_thread = 5'000;
    std::vector<std::vector<std::string>> made(thread_count);
    std::vector<std::thread> threads;
    for (auto& ids : made) {
        threads.emplace_back([&ids] {
            for (int i = 0; i < per_thread; ++i) {
                ids.push_back(new_uuid_v7());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> all;
    for (const auto& ids : made) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), std::size_t{thread_count * per_thread});
}

TEST(UuidV7, CanonicalFormIsRecognisedExactly) {
    const struct {
        std::string_view text;
        bool canonical;
    } cases[] = {
        {"01890a5d-ac96-774b-bcce-b302099a8057", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"01890A5D-AC96-774B-BCCE-B302099A8057", false},   // upper case
        {"01890a5d-ac96-774b-bcce-b302099a805", false},    // too short
        {"01890a5d-ac96-774b-bcce-b302099a80570", false},  // too long
        {"01890a5dac96-774b-bcce-b302099a80570", false},   // hyphen moved
        {"01890a5d-ac96-774b-bcce_b302099a8057", false},
        {"01890a5g-ac96-774b-bcce-b302099a8057", false},
        {"{1890a5d-ac96-774b-bcce-b302099a805}", false},
        {"../../../../../../../../../etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_canonical_uuid(c.text), c.canonical) << c.text;
    }
}

TEST(UuidV7, TextAndBytesConvertBothWays) {
    const UuidBytes bytes{0x01, 0x89, 0x0a, 0x5d, 0xac, 0x96, 0x77, 0x4b,
                          0xbc, 0xce, 0xb3, 0x02, 0x09, 0x9a, 0x80, 0xff};
    const std::string_view text = "01890a5d-ac96-774b-bcce-b302099a80ff";
    const UuidText written = uuid_text(bytes);
    EXPECT_EQ(std::string_view(written.data(), written.size()), text);
    EXPECT_EQ(uuid_bytes(text), bytes);
    const std::string made = new_uuid_v7();
    const auto read = uuid_bytes(made);
    ASSERT_TRUE(read.has_value()) << made;
    const UuidText again = uuid_text(*read);
    EXPECT_EQ(std::string_view(again.data(), again.size()), made);
    EXPECT_EQ(uuid_bytes("01890A5D-AC96-774B-BCCE-B302099A80FF"), std::nullopt);
    EXPECT_EQ(uuid_bytes("01890a5d-ac96-774b-bcce-b302099a80f"), std::nullopt);
}

}  // namespace
}  // namespace vantorel::common
