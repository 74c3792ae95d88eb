// The engine's blocks are wiped when they go back: the vault's connections run with the wiping
// allocator in place and the cipher's memory security off, or, in a process whose engine started
// before the first connection, with the cipher's memory security on; the allocator leaves none of
// a block's bytes behind, when it is freed or when it grows into a new one.
#include "vantorel/store/core/zeroing_allocator.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::VaultTest;

// The cipher answers "1" or "0".
std::string cipher_memory_security(Database& db) {
    return test_support::query_text(db, "PRAGMA cipher_memory_security");
}

bool all_zero(const void* block, std::size_t size) {
    const std::span bytes(static_cast<const unsigned char*>(block), size);
    return std::ranges::all_of(bytes, [](unsigned char byte) { return byte == 0; });
}

TEST_F(VaultTest, VaultConnectionsRunWithTheWipingAllocatorAndTheCipherMemorySecurityOff) {
    open_vault();
    EXPECT_TRUE(install_zeroing_allocator());
    EXPECT_EQ(cipher_memory_security(raw()), "0");
}

// In a process of its own (the death test's), whose engine is started before any connection.
TEST_F(VaultTest, AnEngineStartedBeforeTheFirstConnectionLeavesTheWipingToTheCipherMemorySecurity) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (sqlite3_initialize() != SQLITE_OK) std::_Exit(2);
            open_vault();
            const bool cipher_wipes = !install_zeroing_allocator() && cipher_memory_security(raw()) == "1";
            std::_Exit(cipher_wipes ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ZeroingAllocator, WipesEveryUsableByteOfABlockSmallOrLarge) {
    // Sizes served from the heap's bins, from its top and from pages of their own.
    for (const std::size_t size : {1U, 24U, 4096U, 70'000U, 1U << 20}) {
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        const std::size_t usable = ::malloc_usable_size(block);
        std::memset(block, 0xA5, usable);
        wipe_block(block);
        EXPECT_TRUE(all_zero(block, usable)) << size;
        std::free(block);
    }
    wipe_block(nullptr);
}

TEST(ZeroingAllocator, GrowingMovesTheBytesAndShrinkingKeepsTheBlock) {
    auto* block = static_cast<unsigned char*>(zeroing_malloc(40));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 40; ++i) block[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(zeroing_realloc(block, 16), block);
    auto* grown = static_cast<unsigned char*>(zeroing_realloc(block, 4096));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(grown[i], i + 1) << i;
    EXPECT_EQ(zeroing_realloc(grown, 0), nullptr);

    void* fresh = zeroing_realloc(nullptr, 64);
    EXPECT_NE(fresh, nullptr);
    zeroing_free(fresh);
    EXPECT_EQ(zeroing_malloc(0), nullptr);
}

}  // namespace
}  // namespace vantorel::store
