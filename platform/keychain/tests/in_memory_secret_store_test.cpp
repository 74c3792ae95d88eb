#include "vantorel/keychain/in_memory_secret_store.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "vantorel/test_support/bytes.hpp"

namespace vantorel::keychain {
namespace {

using test_support::bytes_of;

ItemAttributes item(Keychain keychain, SyncAttribute sync) {
    return ItemAttributes{
        .service = "svc", .account = "acct", .label = std::nullopt, .keychain = keychain, .sync = sync};
}

ItemQuery query(Keychain keychain, SyncMatch sync) {
    return ItemQuery{.service = "svc", .account = "acct", .keychain = keychain, .sync = sync};
}

TEST(InMemorySecretStore, QueriesMatchByKeychainAndSynchronisableAttribute) {
    struct Case {
        Keychain item_keychain;
        SyncAttribute item_sync;
        Keychain query_keychain;
        SyncMatch query_sync;
        bool found;
    };
    const Case cases[] = {
        {Keychain::DataProtection, SyncAttribute::NotSynchronizable, Keychain::DataProtection,
         SyncMatch::NotSynchronizable, true},
        {Keychain::DataProtection, SyncAttribute::NotSynchronizable, Keychain::Login, SyncMatch::NotSynchronizable,
         false},
        {Keychain::Login, SyncAttribute::NotSynchronizable, Keychain::Login, SyncMatch::Any, true},
        {Keychain::Login, SyncAttribute::NotSynchronizable, Keychain::Login, SyncMatch::Unset, false},
        {Keychain::Login, SyncAttribute::Unset, Keychain::Login, SyncMatch::Any, true},
        {Keychain::Login, SyncAttribute::Unset, Keychain::Login, SyncMatch::Unset, true},
        {Keychain::Login, SyncAttribute::Unset, Keychain::Login, SyncMatch::NotSynchronizable, false},
    };
    for (const Case& c : cases) {
        InMemorySecretStore store;
        store.seed(item(c.item_keychain, c.item_sync), bytes_of("k"));
        const auto read = store.read(query(c.query_keychain, c.query_sync));
        EXPECT_EQ(read.has_value(), c.found);
        if (!c.found) {
            EXPECT_EQ(read.error().status, status::item_not_found);
        }
        EXPECT_EQ(store.remove(query(c.query_keychain, c.query_sync)).has_value(), c.found);
        EXPECT_EQ(store.items().size(), c.found ? 0U : 1U);
    }
}

TEST(InMemorySecretStore, AddRefusesADuplicateAndWriteItemReplacesItsData) {
    InMemorySecretStore store;
    const ItemAttributes current = item(Keychain::Login, SyncAttribute::NotSynchronizable);
    ASSERT_TRUE(store.add(current, bytes_of("first")));
    const auto duplicate = store.add(current, bytes_of("second"));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().status, status::duplicate_item);
    EXPECT_EQ(bytes_of(*store.read(identity_query(current))), bytes_of("first"));

    // An item without the attribute has another identity: both live side by side.
    ASSERT_TRUE(store.add(item(Keychain::Login, SyncAttribute::Unset), bytes_of("old")));
    ASSERT_TRUE(write_item(store, current, bytes_of("second")));
    ASSERT_EQ(store.items().size(), 2U);
    EXPECT_EQ(bytes_of(*store.read(identity_query(current))), bytes_of("second"));
    EXPECT_EQ(bytes_of(*store.read(query(Keychain::Login, SyncMatch::Unset))), bytes_of("old"));
}

TEST(InMemorySecretStore, InjectedFailuresAnswerWithTheirStatusAndChangeNothing) {
    InMemorySecretStore store;
    store.fail_all(Keychain::DataProtection, status::missing_entitlement);
    store.fail(InMemorySecretStore::Operation::Remove, Keychain::Login, -4242);

    const auto added = store.add(item(Keychain::DataProtection, SyncAttribute::NotSynchronizable), bytes_of("k"));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().status, status::missing_entitlement);
    EXPECT_FALSE(added.error().message.empty());
    EXPECT_TRUE(store.items().empty());

    ASSERT_TRUE(store.add(item(Keychain::Login, SyncAttribute::NotSynchronizable), bytes_of("k")));
    const auto removed = store.remove(query(Keychain::Login, SyncMatch::Any));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().status, -4242);
    EXPECT_TRUE(removed.error().message.empty());
    EXPECT_EQ(store.items().size(), 1U);
    EXPECT_EQ(store.calls(InMemorySecretStore::Operation::Add), 2);

    store.clear_failures();
    EXPECT_TRUE(store.remove(query(Keychain::Login, SyncMatch::Any)));
}

TEST(InMemorySecretStore, UpdateOfAMissingItemIsNotFound) {
    InMemorySecretStore store;
    const auto updated = store.update(query(Keychain::DataProtection, SyncMatch::Any), bytes_of("k"));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().status, status::item_not_found);
    EXPECT_TRUE(store.items().empty());
}

}  // namespace
}  // namespace vantorel::keychain
