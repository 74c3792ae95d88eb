// The generic-password store behind every secret the daemon keeps (the vault key, the remote
// model's API key): items identified by a service and an account string, holding opaque bytes.
// Status codes are numbered the way the Security framework numbers them, so the key-handling
// logic above this seam (data-protection keychain first, the login keychain as fall-back,
// items of an older form) is written once and runs on every backend: the session keyring in
// production, an in-memory store in tests.
// Threading: see each implementation; the interface itself keeps no state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "vantorel/common/secure_buffer.hpp"

namespace vantorel::keychain {

using KeychainStatus = std::int32_t;

namespace status {
inline constexpr KeychainStatus success = 0;
inline constexpr KeychainStatus param = -50;
inline constexpr KeychainStatus not_available = -25291;
inline constexpr KeychainStatus no_such_keychain = -25294;
inline constexpr KeychainStatus duplicate_item = -25299;
inline constexpr KeychainStatus item_not_found = -25300;
inline constexpr KeychainStatus missing_entitlement = -34018;
}  // namespace status

struct KeychainFailure {
    KeychainStatus status = status::param;
    // The backend's own description of this failure; empty when it has none.
    std::string message;
};

template <typename T>
using KeychainResult = std::expected<T, KeychainFailure>;

enum class Keychain {
    // Items readable only while the session is unlocked and never synchronised.
    DataProtection,
    // The per-user fall-back keychain for a program that may not use the one above.
    Login,
};

// An item's synchronisable attribute: current items carry it as false; the oldest items were
// stored without it.
enum class SyncAttribute {
    NotSynchronizable,
    Unset,
};

// How a query treats an item's synchronisable attribute.
enum class SyncMatch {
    // Items stored with the attribute set to false.
    NotSynchronizable,
    // The attribute is left out of the query: items match whatever they hold.
    Any,
    // Only items stored without the attribute, the form of the oldest items.
    Unset,
};

struct ItemQuery {
    std::string service;
    std::string account;
    Keychain keychain = Keychain::DataProtection;
    SyncMatch sync = SyncMatch::NotSynchronizable;
};

struct ItemAttributes {
    std::string service;
    std::string account;
    // Shown by keyring managers; nullopt for an unlabelled item.
    std::optional<std::string> label;
    Keychain keychain = Keychain::DataProtection;
    SyncAttribute sync = SyncAttribute::NotSynchronizable;
};

// The query that matches exactly the items of the same identity as `item`.
[[nodiscard]] ItemQuery identity_query(const ItemAttributes& item);

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The data of the first matching item; item_not_found when none matches.
    [[nodiscard]] virtual KeychainResult<common::SecureBuffer> read(const ItemQuery& query) = 0;
    // Adds one item; duplicate_item when an item of the same identity exists (it is left as it was).
    [[nodiscard]] virtual KeychainResult<void> add(const ItemAttributes& item, std::span<const std::uint8_t> data) = 0;
    // Replaces the data of every matching item; item_not_found when none matches.
    [[nodiscard]] virtual KeychainResult<void> update(const ItemQuery& query, std::span<const std::uint8_t> data) = 0;
    // Deletes every matching item; item_not_found when none matches.
    [[nodiscard]] virtual KeychainResult<void> remove(const ItemQuery& query) = 0;
};

// Adds the item, or replaces the data of the item of the same identity when there is one.
[[nodiscard]] KeychainResult<void> write_item(SecretStore& store, const ItemAttributes& item,
                                              std::span<const std::uint8_t> data);

}  // namespace vantorel::keychain
