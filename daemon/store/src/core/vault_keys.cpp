#include "vantorel/store/core/vault_keys.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstddef>

#include "vantorel/common/blake3.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/store/core/blocking_check.hpp"

namespace vantorel::store {
namespace {

using common::SecureBuffer;
using keychain::ItemAttributes;
using keychain::ItemQuery;
using keychain::Keychain;
using keychain::KeychainFailure;
using keychain::SecretStore;
using keychain::SyncAttribute;
using keychain::SyncMatch;
namespace status = keychain::status;

ItemQuery vault_query(const std::string& account, Keychain keychain, SyncMatch sync) {
    return ItemQuery{.service = std::string(kVaultKeyService), .account = account, .keychain = keychain, .sync = sync};
}

ItemQuery protected_vault_query(const std::string& account) {
    return vault_query(account, Keychain::DataProtection, SyncMatch::NotSynchronizable);
}
ItemQuery file_vault_query(const std::string& account) {
    return vault_query(account, Keychain::Login, SyncMatch::NotSynchronizable);
}
ItemQuery legacy_vault_query(const std::string& account) {
    return vault_query(account, Keychain::Login, SyncMatch::Any);
}
// Deleting with the legacy query itself would also match a current item that the move just
// wrote to the login keychain, and the vault key would be gone; only items that still lack the
// synchronisable attribute are legacy ones.
ItemQuery legacy_only_vault_query(const std::string& account) {
    return vault_query(account, Keychain::Login, SyncMatch::Unset);
}

ItemAttributes protected_vault_item(const std::string& account) {
    return ItemAttributes{.service = std::string(kVaultKeyService),
                          .account = account,
                          .label = std::nullopt,
                          .keychain = Keychain::DataProtection,
                          .sync = SyncAttribute::NotSynchronizable};
}
ItemAttributes login_vault_item(const std::string& account) {
    return ItemAttributes{.service = std::string(kVaultKeyService),
                          .account = account,
                          .label = std::string(kVaultKeyLoginLabel),
                          .keychain = Keychain::Login,
                          .sync = SyncAttribute::NotSynchronizable};
}

ItemQuery secret_query(std::string_view account, Keychain keychain) {
    return ItemQuery{.service = std::string(kSecretService),
                     .account = std::string(account),
                     .keychain = keychain,
                     .sync = SyncMatch::NotSynchronizable};
}
ItemAttributes secret_item(std::string_view account, Keychain keychain) {
    return ItemAttributes{.service = std::string(kSecretService),
                          .account = std::string(account),
                          .label = std::string(kSecretLabel),
                          .keychain = keychain,
                          .sync = SyncAttribute::NotSynchronizable};
}

StoreError key_provider_error(const KeychainFailure& failure) {
    return StoreError::key_provider(failure.message.empty() ? fmt::format("error code {}", failure.status)
                                                            : failure.message);
}

bool means_no_item(const KeychainFailure& failure) {
    return failure.status == status::item_not_found || failure.status == status::missing_entitlement;
}

// Item data is the key's 32 raw bytes, or, in items of an older form, its standard base64 text.
StoreResult<SecureBuffer> key_from_item_data(const SecureBuffer& data) {
    if (data.size() == kVaultKeyLength) return SecureBuffer::copy_of(data.span());
    SecureBuffer key(kVaultKeyLength);
    std::size_t decoded = 0;
    const int rc = sodium_base642bin(key.data(), key.size(), reinterpret_cast<const char*>(data.data()), data.size(),
                                     nullptr, &decoded, nullptr, sodium_base64_VARIANT_ORIGINAL);
    if (rc != 0 || decoded != kVaultKeyLength) return std::unexpected(StoreError::invalid_key());
    return key;
}

StoreResult<std::optional<SecureBuffer>> read_keychain_item(SecretStore& store, const ItemQuery& query) {
    auto data = store.read(query);
    if (!data) {
        if (means_no_item(data.error())) return std::nullopt;
        return std::unexpected(key_provider_error(data.error()));
    }
    return key_from_item_data(*data);
}

StoreResult<void> persist_keychain_item(SecretStore& store, const std::string& account, const SecureBuffer& key) {
    auto written = keychain::write_item(store, protected_vault_item(account), key.span());
    if (!written && written.error().status == status::missing_entitlement) {
        written = keychain::write_item(store, login_vault_item(account), key.span());
    }
    if (!written) return std::unexpected(key_provider_error(written.error()));
    return {};
}

void remove_file_keychain_item(SecretStore& store, const std::string& account) {
    (void)store.remove(file_vault_query(account));
}

StoreResult<void> remove_legacy_keychain_item(SecretStore& store, const std::string& account) {
    const auto removed = store.remove(legacy_only_vault_query(account));
    if (!removed && removed.error().status != status::item_not_found) {
        return std::unexpected(key_provider_error(removed.error()));
    }
    return {};
}

bool same_key(const SecureBuffer& a, const SecureBuffer& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A key found only in the login keychain goes to the data-protection keychain; the login copy
// is deleted only once the new item reads back with the same bytes.
StoreResult<SecureBuffer> move_to_data_protection(SecretStore& store, const std::string& account, SecureBuffer key) {
    const auto written = keychain::write_item(store, protected_vault_item(account), key.span());
    if (!written) {
        if (written.error().status == status::missing_entitlement) return key;
        return std::unexpected(key_provider_error(written.error()));
    }
    auto stored = read_keychain_item(store, protected_vault_query(account));
    if (!stored) return std::unexpected(stored.error());
    if (!*stored || !same_key(**stored, key)) return std::unexpected(StoreError::invalid_key());
    remove_file_keychain_item(store, account);
    return key;
}

StoreResult<std::optional<SecureBuffer>> load_legacy_key(SecretStore& store, const std::string& account) {
    auto data = store.read(legacy_vault_query(account));
    if (!data) {
        if (data.error().status == status::item_not_found) return std::nullopt;
        return std::unexpected(key_provider_error(data.error()));
    }
    auto key = key_from_item_data(*data);
    if (!key) return std::unexpected(key.error());
    if (auto persisted = persist_keychain_item(store, account, *key); !persisted) {
        return std::unexpected(persisted.error());
    }
    if (auto removed = remove_legacy_keychain_item(store, account); !removed) return std::unexpected(removed.error());
    return std::move(*key);
}

StoreResult<std::optional<common::SecureString>> read_secret_item(SecretStore& store, const ItemQuery& query) {
    const auto data = store.read(query);
    if (!data) {
        if (means_no_item(data.error())) return std::nullopt;
        return std::unexpected(key_provider_error(data.error()));
    }
    if (!common::is_valid_utf8(data->span())) {
        return std::unexpected(StoreError::key_provider("stored secret is not UTF-8"));
    }
    return common::SecureString(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

StoreResult<void> remove_secret_item(SecretStore& store, const ItemQuery& query) {
    const auto removed = store.remove(query);
    if (!removed && !means_no_item(removed.error())) return std::unexpected(key_provider_error(removed.error()));
    return {};
}

SecureBuffer derive(std::string_view context, std::span<const std::uint8_t> vault_key) {
    SecureBuffer derived(kVaultKeyLength);
    common::blake3_derive_key(context, vault_key, derived.span());
    return derived;
}

}  // namespace

SecureBuffer derive_database_key(std::span<const std::uint8_t> vault_key) {
    return derive(kDatabaseKeyContext, vault_key);
}

SecureBuffer derive_artifact_wrap_key(std::span<const std::uint8_t> vault_key) {
    return derive(kArtifactWrapKeyContext, vault_key);
}

std::string vault_key_account(const common::Environment& environment) {
    const auto user = environment.value("USER");
    if (!user || !common::is_valid_utf8(*user)) return "vantorel";
    return std::string(*user);
}

StoreResult<SecureBuffer> KeyProvider::load_or_create() {
    auto loaded = load();
    if (!loaded) return std::unexpected(loaded.error());
    if (*loaded) return std::move(**loaded);
    return create();
}

StoreResult<std::optional<SecureBuffer>> KeychainKeyProvider::load() {
    expect_blocking_allowed("keyring: load the vault key");
    const std::string& account = account_;

    auto current = read_keychain_item(store_, protected_vault_query(account));
    if (!current) return std::unexpected(current.error());
    if (*current) {
        remove_file_keychain_item(store_, account);
        return current;
    }

    auto login = read_keychain_item(store_, file_vault_query(account));
    if (!login) return std::unexpected(login.error());
    if (*login) {
        auto moved = move_to_data_protection(store_, account, std::move(**login));
        if (!moved) return std::unexpected(moved.error());
        return std::move(*moved);
    }

    return load_legacy_key(store_, account);
}

StoreResult<SecureBuffer> KeychainKeyProvider::create() {
    expect_blocking_allowed("keyring: create the vault key");
    if (sodium_init() < 0) return std::unexpected(StoreError::key_provider("no secure random generator"));
    SecureBuffer key(kVaultKeyLength);
    randombytes_buf(key.data(), key.size());
    if (auto persisted = persist_keychain_item(store_, account_, key); !persisted) {
        return std::unexpected(persisted.error());
    }
    return key;
}

LinuxKeychainProvider::LinuxKeychainProvider(SecretStore& store, const common::Environment& environment)
    : KeychainKeyProvider(store, vault_key_account(environment)) {}

StoreResult<void> store_secret(SecretStore& store, std::string_view account, std::string_view secret) {
    expect_blocking_allowed("keyring: store a secret");
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size());
    auto written = keychain::write_item(store, secret_item(account, Keychain::DataProtection), bytes);
    if (!written && written.error().status == status::missing_entitlement) {
        written = keychain::write_item(store, secret_item(account, Keychain::Login), bytes);
    }
    if (!written) return std::unexpected(key_provider_error(written.error()));
    return {};
}

StoreResult<std::optional<common::SecureString>> load_secret(SecretStore& store, std::string_view account) {
    expect_blocking_allowed("keyring: load a secret");
    auto current = read_secret_item(store, secret_query(account, Keychain::DataProtection));
    if (!current || *current) return current;
    return read_secret_item(store, secret_query(account, Keychain::Login));
}

StoreResult<void> delete_secret(SecretStore& store, std::string_view account) {
    expect_blocking_allowed("keyring: delete a secret");
    if (auto removed = remove_secret_item(store, secret_query(account, Keychain::DataProtection)); !removed) {
        return removed;
    }
    return remove_secret_item(store, secret_query(account, Keychain::Login));
}

}  // namespace vantorel::store
