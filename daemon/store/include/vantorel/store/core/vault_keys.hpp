// The vault's one secret, the 32-byte vault key, and the two working keys derived from it.
// The key lives in the keyring as a generic-password item (service "dev.vantorel.v0.vault",
// account the user's name); a KeyProvider loads it, moving items of older forms (a copy in
// the login keychain, an item without the synchronisable attribute, base64 text) to the
// current form on the way, and creates it on a vault's first opening. The same keyring holds
// the remote model's API key under "dev.vantorel.v0.secrets" (store_secret and friends).
// Threading: everything here is stateless and safe to call from any thread; the calls block
// on the keyring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/keychain/secret_store.hpp"
#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

inline constexpr std::size_t kVaultKeyLength = 32;

inline constexpr std::string_view kVaultKeyService = "dev.vantorel.v0.vault";
inline constexpr std::string_view kSecretService = "dev.vantorel.v0.secrets";
inline constexpr std::string_view kVaultKeyLoginLabel = "Vantorel Vault Key";
inline constexpr std::string_view kSecretLabel = "Vantorel Assistant Credential";
// The account of the remote language model's API key.
inline constexpr std::string_view kLlmApiKeyAccount = "llm-api-key";

// BLAKE3 derive_key contexts. Changing either makes every existing vault unreadable.
inline constexpr std::string_view kDatabaseKeyContext = "Vantorel vault 2026 database key 1";
inline constexpr std::string_view kArtifactWrapKeyContext = "Vantorel vault 2026 artifact wrap key 1";

// The SQLCipher raw key of every connection; 32 bytes.
[[nodiscard]] common::SecureBuffer derive_database_key(std::span<const std::uint8_t> vault_key);
// The key that seals every artifact's data key; 32 bytes.
[[nodiscard]] common::SecureBuffer derive_artifact_wrap_key(std::span<const std::uint8_t> vault_key);

// The account of the vault key items: USER, or "vantorel" when it is unset or not UTF-8.
[[nodiscard]] std::string vault_key_account(const common::Environment& environment);

// The source of the vault key. Keys are 32 bytes.
class KeyProvider {
public:
    virtual ~KeyProvider() = default;
    // The vault key, nullopt when there is none anywhere.
    [[nodiscard]] virtual StoreResult<std::optional<common::SecureBuffer>> load() = 0;
    // Makes, stores and returns a new random vault key.
    [[nodiscard]] virtual StoreResult<common::SecureBuffer> create() = 0;
    [[nodiscard]] StoreResult<common::SecureBuffer> load_or_create();
};

// Keeps the vault key in a SecretStore, under the account it is given.
class KeychainKeyProvider : public KeyProvider {
public:
    // `store` must outlive the provider.
    KeychainKeyProvider(keychain::SecretStore& store, std::string account) noexcept
        : store_(store), account_(std::move(account)) {}

    [[nodiscard]] StoreResult<std::optional<common::SecureBuffer>> load() override;
    [[nodiscard]] StoreResult<common::SecureBuffer> create() override;

private:
    keychain::SecretStore& store_;
    std::string account_;
};

// The daemon's provider: the vault key in `store` (the user's session keyring, which the
// program's main hands in), under the account vault_key_account names for the Environment.
class LinuxKeychainProvider final : public KeychainKeyProvider {
public:
    // `store` must outlive the provider.
    LinuxKeychainProvider(keychain::SecretStore& store, const common::Environment& environment);
};

// The API-key item: written to the data-protection keychain, or to the login keychain when the
// program may not use that one.
[[nodiscard]] StoreResult<void> store_secret(keychain::SecretStore& store, std::string_view account,
                                             std::string_view secret);
// The data-protection item, else the login keychain's (which is left where it is); nullopt when
// neither exists. Fails with "key provider: stored secret is not UTF-8" for data that is not text.
[[nodiscard]] StoreResult<std::optional<common::SecureString>> load_secret(keychain::SecretStore& store,
                                                                           std::string_view account);
// Deletes the item from both keychains; deleting what does not exist succeeds.
[[nodiscard]] StoreResult<void> delete_secret(keychain::SecretStore& store, std::string_view account);

}  // namespace vantorel::store
