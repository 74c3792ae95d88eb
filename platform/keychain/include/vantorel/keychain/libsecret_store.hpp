// The session keyring as a SecretStore: items of the Secret Service's default collection
// (gnome-keyring, KWallet's bridge, ...) with the attributes "service" and "account".
// Linux has one keyring. It plays the data-protection keychain: its items are local, never
// synchronised, and readable only while the collection is unlocked; every item in it counts
// as stored not synchronisable. The login keychain does not exist here: it holds no items,
// and writing to it fails with no_such_keychain.
// A Secret Service failure (no session bus, no keyring daemon, a locked collection that
// cannot be unlocked) is the status not_available with the service's message.
// Threading: stateless, so any number may be made (each program's main makes the one it hands
// down); safe to call from any thread. Calls block on D-Bus round trips.
#pragma once

#include "vantorel/keychain/secret_store.hpp"

namespace vantorel::keychain {

class LibsecretStore final : public SecretStore {
public:
    [[nodiscard]] KeychainResult<common::SecureBuffer> read(const ItemQuery& query) override;
    [[nodiscard]] KeychainResult<void> add(const ItemAttributes& item, std::span<const std::uint8_t> data) override;
    [[nodiscard]] KeychainResult<void> update(const ItemQuery& query, std::span<const std::uint8_t> data) override;
    [[nodiscard]] KeychainResult<void> remove(const ItemQuery& query) override;
};

}  // namespace vantorel::keychain
