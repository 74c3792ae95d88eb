// A SecretStore held in memory, with both keychains, for tests of the logic above the seam.
// Any operation on either keychain can be told to answer a given status (for example
// missing_entitlement for every data-protection call, as a program without the entitlement
// sees it), so every path through the fall-backs can be exercised without a keyring.
// Failures carry the Security framework's description of the status when it has one.
// Item data is wiped when an item is replaced or removed and when the store is destroyed.
// Threading: one thread at a time.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "vantorel/keychain/secret_store.hpp"

namespace vantorel::keychain {

class InMemorySecretStore final : public SecretStore {
public:
    enum class Operation { Read, Add, Update, Remove };

    struct Item {
        ItemAttributes attributes;
        common::SecureBuffer data;
    };

    [[nodiscard]] KeychainResult<common::SecureBuffer> read(const ItemQuery& query) override;
    [[nodiscard]] KeychainResult<void> add(const ItemAttributes& item, std::span<const std::uint8_t> data) override;
    [[nodiscard]] KeychainResult<void> update(const ItemQuery& query, std::span<const std::uint8_t> data) override;
    [[nodiscard]] KeychainResult<void> remove(const ItemQuery& query) override;

    // From now on `operation` on `keychain` answers `failure` and changes nothing.
    void fail(Operation operation, Keychain keychain, KeychainStatus failure);
    // Every operation on `keychain` answers `failure`.
    void fail_all(Keychain keychain, KeychainStatus failure);
    void clear_failures();

    // Places an item as it is, whatever items exist: for fixtures of older forms.
    void seed(ItemAttributes attributes, std::span<const std::uint8_t> data);
    [[nodiscard]] const std::vector<Item>& items() const noexcept { return items_; }
    // Number of calls of `operation` so far, failed ones included.
    [[nodiscard]] int calls(Operation operation) const;

private:
    [[nodiscard]] std::optional<KeychainFailure> injected(Operation operation, Keychain keychain);

    std::vector<Item> items_;
    std::map<std::pair<Operation, Keychain>, KeychainStatus> failures_;
    std::map<Operation, int> calls_;
};

}  // namespace vantorel::keychain
