#include "vantorel/shell/lru_cache.hpp"

#include <QtCore/QByteArray>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::shell {
namespace {

struct Step {
    char op;  // 'i' insert, 'f' find, 'r' remove
    int key;
    std::size_t cost = 0;
};

struct Case {
    const char* name;
    CacheLimits limits;
    std::vector<Step> steps;
    std::vector<int> kept;      // keys still cached afterwards
    std::vector<int> released;  // keys whose values passed the hook, in order
    std::size_t totalCost;
};

TEST(LruCache, EvictsLeastRecentUntilBothLimitsHold) {
    const Case cases[] = {
        {"count limit", {2, 0}, {{'i', 1}, {'i', 2}, {'i', 3}}, {2, 3}, {1}, 0},
        {"find refreshes", {2, 0}, {{'i', 1}, {'i', 2}, {'f', 1}, {'i', 3}}, {1, 3}, {2}, 0},
        {"cost limit", {0, 10}, {{'i', 1, 4}, {'i', 2, 4}, {'i', 3, 4}}, {2, 3}, {1}, 8},
        {"cost evicts several", {0, 10}, {{'i', 1, 3}, {'i', 2, 3}, {'i', 3, 9}}, {3}, {1, 2}, 9},
        {"oversized entry not kept", {0, 10}, {{'i', 1, 3}, {'i', 2, 11}}, {1}, {2}, 3},
        {"replace releases old value", {0, 0}, {{'i', 1, 5}, {'i', 1, 2}}, {1}, {1}, 2},
        {"remove", {0, 0}, {{'i', 1, 5}, {'i', 2, 1}, {'r', 1}}, {2}, {1}, 1},
        {"both limits, count binds", {2, 100}, {{'i', 1, 1}, {'i', 2, 1}, {'i', 3, 1}}, {2, 3}, {1}, 2},
    };
    for (const auto& c : cases) {
        std::vector<int> released;
        LruCache<int, int> cache(c.limits, [&released](int& value) { released.push_back(value); });
        for (const auto& step : c.steps) {
            if (step.op == 'i') {
                cache.insert(step.key, step.key, step.cost);
            } else if (step.op == 'f') {
                ASSERT_NE(cache.find(step.key), nullptr) << c.name;
            } else {
                cache.remove(step.key);
            }
        }
        for (const int key : c.kept) {
            EXPECT_TRUE(cache.contains(key)) << c.name << " key " << key;
        }
        EXPECT_EQ(cache.size(), c.kept.size()) << c.name;
        EXPECT_EQ(released, c.released) << c.name;
        EXPECT_EQ(cache.totalCost(), c.totalCost) << c.name;
    }
}

TEST(LruCache, ZeroingHookWipesTheCachedBytesAndSparesACallersCopy) {
    QByteArray callerCopy("vault text");
    std::vector<QByteArray> wiped;
    {
        LruCache<std::string, QByteArray> cache({0, 0}, [&wiped](QByteArray& bytes) {
            zeroBytes(bytes);
            wiped.push_back(bytes);
        });
        cache.insert("a", callerCopy, static_cast<std::size_t>(callerCopy.size()));
        cache.insert("b", QByteArray("second"), 6);
        cache.clear();
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_EQ(cache.totalCost(), 0u);
        cache.insert("c", QByteArray("third"), 5);
    }  // the destructor releases "c"
    ASSERT_EQ(wiped.size(), 3u);
    for (const auto& bytes : wiped) {
        EXPECT_EQ(bytes.count('\0'), bytes.size());
    }
    EXPECT_EQ(callerCopy, QByteArray("vault text"));
}

TEST(LruCache, TighterLimitsEvictAtOnce) {
    LruCache<int, int> cache({0, 0});
    for (int key = 0; key < 5; ++key) {
        cache.insert(key, key, 1);
    }
    cache.setLimits({3, 2});
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains(4));
    EXPECT_TRUE(cache.contains(3));
}

}  // namespace
}  // namespace vantorel::shell
