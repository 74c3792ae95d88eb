#include "vantorel/keychain/in_memory_secret_store.hpp"

#include <algorithm>
#include <string_view>

namespace vantorel::keychain {
namespace {

std::string_view describe(KeychainStatus code) {
    switch (code) {
        case status::param:
            return "a parameter was not valid";
        case status::not_available:
            return "no keychain is available";
        case status::no_such_keychain:
            return "the keychain does not exist";
        case status::duplicate_item:
            return "the item already exists in the keychain";
        case status::item_not_found:
            return "the item could not be found in the keychain";
        case status::missing_entitlement:
            return "a required entitlement is not present";
        default:
            return {};
    }
}

KeychainFailure failure_of(KeychainStatus code) {
    return KeychainFailure{code, std::string(describe(code))};
}

bool sync_matches(SyncMatch match, SyncAttribute attribute) {
    switch (match) {
        case SyncMatch::NotSynchronizable:
            return attribute == SyncAttribute::NotSynchronizable;
        case SyncMatch::Unset:
            return attribute == SyncAttribute::Unset;
        case SyncMatch::Any:
            return true;
    }
    return false;
}

bool matches(const ItemQuery& query, const ItemAttributes& item) {
    return item.keychain == query.keychain && item.service == query.service && item.account == query.account &&
           sync_matches(query.sync, item.sync);
}

}  // namespace

std::optional<KeychainFailure> InMemorySecretStore::injected(Operation operation, Keychain keychain) {
    ++calls_[operation];
    const auto found = failures_.find({operation, keychain});
    if (found == failures_.end()) return std::nullopt;
    return failure_of(found->second);
}

KeychainResult<common::SecureBuffer> InMemorySecretStore::read(const ItemQuery& query) {
    if (auto failure = injected(Operation::Read, query.keychain)) return std::unexpected(*failure);
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return matches(query, item.attributes); });
    if (found == items_.end()) return std::unexpected(failure_of(status::item_not_found));
    return common::SecureBuffer::copy_of(found->data.span());
}

KeychainResult<void> InMemorySecretStore::add(const ItemAttributes& item, std::span<const std::uint8_t> data) {
    if (auto failure = injected(Operation::Add, item.keychain)) return std::unexpected(*failure);
    const ItemQuery identity = identity_query(item);
    if (std::any_of(items_.begin(), items_.end(),
                    [&](const Item& held) { return matches(identity, held.attributes); })) {
        return std::unexpected(failure_of(status::duplicate_item));
    }
    items_.push_back(Item{item, common::SecureBuffer::copy_of(data)});
    return {};
}

KeychainResult<void> InMemorySecretStore::update(const ItemQuery& query, std::span<const std::uint8_t> data) {
    if (auto failure = injected(Operation::Update, query.keychain)) return std::unexpected(*failure);
    bool updated = false;
    for (Item& item : items_) {
        if (!matches(query, item.attributes)) continue;
        item.data = common::SecureBuffer::copy_of(data);
        updated = true;
    }
    if (!updated) return std::unexpected(failure_of(status::item_not_found));
    return {};
}

KeychainResult<void> InMemorySecretStore::remove(const ItemQuery& query) {
    if (auto failure = injected(Operation::Remove, query.keychain)) return std::unexpected(*failure);
    const auto removed = std::erase_if(items_, [&](const Item& item) { return matches(query, item.attributes); });
    if (removed == 0) return std::unexpected(failure_of(status::item_not_found));
    return {};
}

void InMemorySecretStore::fail(Operation operation, Keychain keychain, KeychainStatus failure) {
    failures_[{operation, keychain}] = failure;
}

void InMemorySecretStore::fail_all(Keychain keychain, KeychainStatus failure) {
    for (Operation operation : {Operation::Read, Operation::Add, Operation::Update, Operation::Remove}) {
        fail(operation, keychain, failure);
    }
}

void InMemorySecretStore::clear_failures() {
    failures_.clear();
}

void InMemorySecretStore::seed(ItemAttributes attributes, std::span<const std::uint8_t> data) {
    items_.push_back(Item{std::move(attributes), common::SecureBuffer::copy_of(data)});
}

int InMemorySecretStore::calls(Operation operation) const {
    const auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

}  // namespace vantorel::keychain
