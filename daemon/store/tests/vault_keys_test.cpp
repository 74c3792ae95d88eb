#include "vantorel/store/core/vault_keys.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantorel/common/hex.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/keychain/libsecret_store.hpp"
#include "vantorel/test_support/bytes.hpp"
#include "vantorel/test_support/command_output.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::store {
namespace {

using keychain::InMemorySecretStore;
using keychain::ItemAttributes;
using keychain::Keychain;
using keychain::SyncAttribute;
using Operation = InMemorySecretStore::Operation;
namespace status = keychain::status;
using test_support::bytes_of;

std::vector<std::uint8_t> sample_key(std::size_t length = kVaultKeyLength) {
    std::vector<std::uint8_t> key(length);
    for (std::size_t i = 0; i < length; ++i) key[i] = static_cast<std::uint8_t>(0xA0 ^ (i * 7));
    return key;
}

std::string base64_of(std::span<const std::uint8_t> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

ItemAttributes vault_item(Keychain keychain, SyncAttribute sync, std::optional<std::string> label = std::nullopt) {
    return ItemAttributes{.service = std::string(kVaultKeyService),
                          .account = "ada",
                          .label = std::move(label),
                          .keychain = keychain,
                          .sync = sync};
}

class VaultKeyProviderTest : public ::testing::Test {
protected:
    // The items as (keychain, synchronisable attribute, label, data) for exact comparisons.
    struct Held {
        Keychain keychain;
        SyncAttribute sync;
        std::optional<std::string> label;
        std::vector<std::uint8_t> data;
        bool operator==(const Held&) const = default;
    };
    std::vector<Held> held() const {
        std::vector<Held> out;
        for (const auto& item : store_.items()) {
            EXPECT_EQ(item.attributes.service, kVaultKeyService);
            EXPECT_EQ(item.attributes.account, "ada");
            out.push_back({item.attributes.keychain, item.attributes.sync, item.attributes.label, bytes_of(item.data)});
        }
        return out;
    }
    static Held current(std::vector<std::uint8_t> data) {
        return {Keychain::DataProtection, SyncAttribute::NotSynchronizable, std::nullopt, std::move(data)};
    }
    static Held login_current(std::vector<std::uint8_t> data) {
        return {Keychain::Login, SyncAttribute::NotSynchronizable, std::string(kVaultKeyLoginLabel), std::move(data)};
    }

    InMemorySecretStore store_;
    KeychainKeyProvider provider_{store_, "ada"};
};

TEST_F(VaultKeyProviderTest, WithNoItemLoadFindsNothingAndCreateStoresOneRawKey) {
    const auto loaded = provider_.load();
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_FALSE(*loaded);

    const auto created = provider_.create();
    ASSERT_TRUE(created);
    ASSERT_EQ(created->size(), kVaultKeyLength);
    EXPECT_EQ(held(), std::vector{current(bytes_of(*created))});

    const auto again = provider_.load_or_create();
    ASSERT_TRUE(again);
    EXPECT_EQ(bytes_of(*again), bytes_of(*created));
    EXPECT_EQ(store_.items().size(), 1U);
}

TEST_F(VaultKeyProviderTest, EveryOlderFormMovesForwardAndKeepsTheKey) {
    const std::vector<std::uint8_t> key = sample_key();
    struct Case {
        const char* name;
        std::vector<ItemAttributes> items;
        std::vector<std::vector<std::uint8_t>> data;
        bool data_protection_usable;
        std::vector<Held> after;
    };
    const std::vector<std::uint8_t> as_text = bytes_of(base64_of(key));
    const Case cases[] = {
        {"protected item with a login copy",
         {vault_item(Keychain::DataProtection, SyncAttribute::NotSynchronizable),
          vault_item(Keychain::Login, SyncAttribute::NotSynchronizable, "Vantorel Vault Key")},
         {key, key},
         true,
         {current(key)}},
        {"login item as base64 text",
         {vault_item(Keychain::Login, SyncAttribute::NotSynchronizable, "Vantorel Vault Key")},
         {as_text},
         true,
         {current(key)}},
        {"login item while the data-protection keychain is unusable",
         {vault_item(Keychain::Login, SyncAttribute::NotSynchronizable, "Vantorel Vault Key")},
         {key},
         false,
         {login_current(key)}},
        {"legacy raw item", {vault_item(Keychain::Login, SyncAttribute::Unset)}, {key}, true, {current(key)}},
        {"legacy base64 item", {vault_item(Keychain::Login, SyncAttribute::Unset)}, {as_text}, true, {current(key)}},
        // The new item and the legacy one share the login keychain: deleting the legacy item must
        // not take the item just written with it.
        {"legacy item while the data-protection keychain is unusable",
         {vault_item(Keychain::Login, SyncAttribute::Unset)},
         {as_text},
         false,
         {login_current(key)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemorySecretStore store;
        for (std::size_t i = 0; i < c.items.size(); ++i) store.seed(c.items[i], c.data[i]);
        if (!c.data_protection_usable) store.fail_all(Keychain::DataProtection, status::missing_entitlement);
        KeychainKeyProvider provider(store, "ada");

        const auto loaded = provider.load();
        ASSERT_TRUE(loaded) << loaded.error().text();
        ASSERT_TRUE(*loaded);
        EXPECT_EQ(bytes_of(**loaded), key);
        std::vector<Held> after;
        for (const auto& item : store.items()) {
            after.push_back(
                {item.attributes.keychain, item.attributes.sync, item.attributes.label, bytes_of(item.data)});
        }
        EXPECT_EQ(after, c.after);

        const auto reloaded = provider.load();
        ASSERT_TRUE(reloaded && *reloaded);
        EXPECT_EQ(bytes_of(**reloaded), key);
    }
}

TEST_F(VaultKeyProviderTest, AMoveThatDoesNotReadBackKeepsTheLoginCopy) {
    store_.seed(vault_item(Keychain::Login, SyncAttribute::NotSynchronizable, "Vantorel Vault Key"), sample_key());
    store_.fail(Operation::Read, Keychain::DataProtection, status::item_not_found);

    const auto loaded = provider_.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), "invalid vault key");
    EXPECT_EQ(held(), (std::vector{login_current(sample_key()), current(sample_key())}));
}

TEST_F(VaultKeyProviderTest, ItemDataThatIsNoKeyIsAnInvalidKey) {
    const std::vector<std::uint8_t> not_keys[] = {
        sample_key(31),
        bytes_of(base64_of(sample_key(31))),
        bytes_of(base64_of(sample_key(33))),
        bytes_of(base64_of(sample_key()).substr(0, 43)),  // padding missing
        {},
    };
    for (const auto& forms : {vault_item(Keychain::DataProtection, SyncAttribute::NotSynchronizable),
                              vault_item(Keychain::Login, SyncAttribute::Unset)}) {
        for (const auto& data : not_keys) {
            InMemorySecretStore store;
            store.seed(forms, data);
            const auto loaded = KeychainKeyProvider(store, "ada").load();
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().text(), "invalid vault key");
            EXPECT_EQ(store.items().size(), 1U);
        }
    }
}

TEST_F(VaultKeyProviderTest, KeyringFailuresBecomeKeyProviderErrors) {
    struct Case {
        Operation operation;
        Keychain keychain;
        keychain::KeychainStatus code;
        const char* text;
    };
    const Case cases[] = {
        {Operation::Read, Keychain::DataProtection, status::not_available, "key provider: no keychain is available"},
        {Operation::Read, Keychain::Login, -4242, "key provider: error code -4242"},
        // A legacy read may not answer missing-entitlement.
        {Operation::Read, Keychain::Login, status::missing_entitlement,
         "key provider: a required entitlement is not present"},
    };
    for (const Case& c : cases) {
        InMemorySecretStore store;
        store.fail(c.operation, c.keychain, c.code);
        const auto loaded = KeychainKeyProvider(store, "ada").load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(), c.text);
    }
}

TEST_F(VaultKeyProviderTest, AFailedCreateStoresNothing) {
    store_.fail_all(Keychain::DataProtection, status::missing_entitlement);
    store_.fail(Operation::Add, Keychain::Login, status::param);
    const auto created = provider_.create();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), "key provider: a parameter was not valid");
    EXPECT_TRUE(store_.items().empty());
}

TEST_F(VaultKeyProviderTest, CreateFallsBackToTheLoginKeychain) {
    store_.fail_all(Keychain::DataProtection, status::missing_entitlement);
    const auto created = provider_.create();
    ASSERT_TRUE(created);
    EXPECT_EQ(held(), std::vector{login_current(bytes_of(*created))});
}

TEST(VaultKeyAccount, IsTheUserNameOrVantorel) {
    struct Case {
        const char* user;
        const char* account;
    };
    for (const Case& c : {Case{"grace", "grace"}, Case{nullptr, "vantorel"}, Case{"\xff\xfe", "vantorel"}}) {
        common::Environment::Variables variables;
        if (c.user != nullptr) variables.emplace("USER", c.user);
        EXPECT_EQ(vault_key_account(common::Environment(std::move(variables))), c.account);
    }
}

// b3sum is the independent implementation the derivations must agree with.
std::string b3sum_derive_key(std::string_view context, std::span<const std::uint8_t> material) {
    const test_support::TempDir dir;
    const auto path = dir.path() / "material";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(material.data()), static_cast<std::streamsize>(material.size()));
    // The 64 hexadecimal digits, without the line's end.
    return test_support::command_output("b3sum --no-names --derive-key '" + std::string(context) + "' " + path.string())
        .substr(0, 64);
}

TEST(VaultKeyDerivation, DerivesTwoDistinctKeysAsB3sumDoes) {
    EXPECT_EQ(kDatabaseKeyContext.size(), 34U);
    EXPECT_EQ(kArtifactWrapKeyContext.size(), 39U);
    const std::vector<std::uint8_t> key = sample_key();
    const auto database_key = derive_database_key(key);
    const auto wrap_key = derive_artifact_wrap_key(key);
    EXPECT_EQ(common::hex_encode(database_key.span()), b3sum_derive_key(kDatabaseKeyContext, key));
    EXPECT_EQ(common::hex_encode(wrap_key.span()), b3sum_derive_key(kArtifactWrapKeyContext, key));
    EXPECT_NE(bytes_of(database_key), bytes_of(wrap_key));
}

class SecretTest : public ::testing::Test {
protected:
    std::optional<std::string> loaded(std::string_view account = kLlmApiKeyAccount) {
        auto secret = load_secret(store_, account);
        EXPECT_TRUE(secret) << secret.error().text();
        if (!secret || !*secret) return std::nullopt;
        return std::string((*secret)->view());
    }

    InMemorySecretStore store_;
};

TEST_F(SecretTest, StoresLoadsAndDeletesTheApiKey) {
    ASSERT_TRUE(store_secret(store_, kLlmApiKeyAccount, "sk-first"));
    ASSERT_TRUE(store_secret(store_, kLlmApiKeyAccount, "sk-second"));
    ASSERT_EQ(store_.items().size(), 1U);
    const auto& item = store_.items().front().attributes;
    EXPECT_EQ(item.service, "dev.vantorel.v0.secrets");
    EXPECT_EQ(item.account, "llm-api-key");
    EXPECT_EQ(item.label, "Vantorel Assistant Credential");
    EXPECT_EQ(item.keychain, Keychain::DataProtection);
    EXPECT_EQ(loaded(), "sk-second");

    ASSERT_TRUE(delete_secret(store_, kLlmApiKeyAccount));
    EXPECT_TRUE(store_.items().empty());
    EXPECT_EQ(loaded(), std::nullopt);
    EXPECT_TRUE(delete_secret(store_, kLlmApiKeyAccount));
}

TEST_F(SecretTest, WithoutTheDataProtectionKeychainTheSecretLivesInTheLoginKeychain) {
    store_.fail_all(Keychain::DataProtection, status::missing_entitlement);
    ASSERT_TRUE(store_secret(store_, kLlmApiKeyAccount, "sk-login"));
    ASSERT_EQ(store_.items().size(), 1U);
    EXPECT_EQ(store_.items().front().attributes.keychain, Keychain::Login);
    EXPECT_EQ(store_.items().front().attributes.label, "Vantorel Assistant Credential");
    EXPECT_EQ(loaded(), "sk-login");

    store_.clear_failures();
    EXPECT_EQ(loaded(), "sk-login");
    EXPECT_EQ(store_.items().size(), 1U) << "a login item is read where it is, not moved";

    store_.fail_all(Keychain::DataProtection, status::missing_entitlement);
    EXPECT_TRUE(delete_secret(store_, kLlmApiKeyAccount));
    EXPECT_TRUE(store_.items().empty());
}

TEST_F(SecretTest, RefusesDataThatIsNotTextAndReportsKeyringFailures) {
    store_.seed(ItemAttributes{.service = std::string(kSecretService), .account = "binary"},
                std::vector<std::uint8_t>{0x66, 0xff, 0x00});
    const auto binary = load_secret(store_, "binary");
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().text(), "key provider: stored secret is not UTF-8");

    store_.fail(Operation::Remove, Keychain::Login, -61);
    const auto removed = delete_secret(store_, "binary");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text(), "key provider: error code -61");

    store_.fail(Operation::Add, Keychain::DataProtection, status::not_available);
    const auto stored = store_secret(store_, "other", "x");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().text(), "key provider: no keychain is available");
}

// The same paths against the session keyring of scripts/test-session, checked with secret-tool.
std::string secret_tool_lookup(std::string_view service, std::string_view account) {
    return test_support::command_output("secret-tool lookup service '" + std::string(service) + "' account '" +
                                        std::string(account) + "'");
}

TEST(SessionKeyring, KeepsTheVaultKeyAndTheApiKey) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside scripts/test-session";
    const std::string user = "vault-keys-" + common::new_uuid_v7();
    keychain::LibsecretStore keyring;
    LinuxKeychainProvider provider(keyring, common::Environment(common::Environment::Variables{{"USER", user}}));

    const auto created = provider.load_or_create();
    ASSERT_TRUE(created) << created.error().text();
    const std::string stored = secret_tool_lookup(kVaultKeyService, user);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), bytes_of(*created));
    const auto loaded = provider.load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(bytes_of(**loaded), bytes_of(*created));

    const std::string account = "api-" + common::new_uuid_v7();
    ASSERT_TRUE(store_secret(keyring, account, "sk-session"));
    EXPECT_EQ(secret_tool_lookup(kSecretService, account), "sk-session");
    const auto secret = load_secret(keyring, account);
    ASSERT_TRUE(secret && *secret);
    EXPECT_EQ((*secret)->view(), "sk-session");
    ASSERT_TRUE(delete_secret(keyring, account));
    EXPECT_EQ(secret_tool_lookup(kSecretService, account), "");
    (void)keyring.remove({.service = std::string(kVaultKeyService), .account = user});
}

}  // namespace
}  // namespace vantorel::store
