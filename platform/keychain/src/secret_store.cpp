#include "vantorel/keychain/secret_store.hpp"

namespace vantorel::keychain {

ItemQuery identity_query(const ItemAttributes& item) {
    return ItemQuery{
        .service = item.service,
        .account = item.account,
        .keychain = item.keychain,
        .sync = item.sync == SyncAttribute::Unset ? SyncMatch::Unset : SyncMatch::NotSynchronizable,
    };
}

KeychainResult<void> write_item(SecretStore& store, const ItemAttributes& item, std::span<const std::uint8_t> data) {
    auto added = store.add(item, data);
    if (added || added.error().status != status::duplicate_item) return added;
    return store.update(identity_query(item), data);
}

}  // namespace vantorel::keychain
