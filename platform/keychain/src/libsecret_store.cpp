#include "vantorel/keychain/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace vantorel::keychain {
namespace {

// Items are matched by their attributes alone, not by the schema name, so an item someone
// stored by hand (secret-tool store service ... account ...) is found as well.
const SecretSchema generic_password_schema = {
    "dev.vantorel.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

constexpr const char* secret_content_type = "application/octet-stream";

struct HashTableDeleter {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct ErrorDeleter {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct ItemListDeleter {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;
using Value = std::unique_ptr<SecretValue, ValueDeleter>;
using Error = std::unique_ptr<GError, ErrorDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// The table borrows the strings; it must not outlive `service` and `account`.
Attributes attributes_of(const std::string& service, const std::string& account) {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

Value value_of(std::span<const std::uint8_t> data) {
    return Value(secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                  secret_content_type));
}

KeychainFailure failure_of(KeychainStatus code, std::string message) {
    return KeychainFailure{code, std::move(message)};
}

KeychainFailure service_failure(const Error& error) {
    return failure_of(status::not_available, error ? error->message : "the Secret Service did not answer");
}

KeychainFailure no_items() {
    return failure_of(status::item_not_found, "no such item in the keyring");
}

// Every Secret Service item lives in the one keyring and is never synchronised.
bool reaches_keyring(const ItemQuery& query) {
    return query.keychain == Keychain::DataProtection && query.sync != SyncMatch::Unset;
}

KeychainResult<ItemList> search_items(const ItemQuery& query) {
    const Attributes attributes = attributes_of(query.service, query.account);
    GError* raw_error = nullptr;
    ItemList items(secret_service_search_sync(nullptr, &generic_password_schema, attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &raw_error));
    const Error error(raw_error);
    if (error) return std::unexpected(service_failure(error));
    return items;
}

}  // namespace

KeychainResult<common::SecureBuffer> LibsecretStore::read(const ItemQuery& query) {
    if (!reaches_keyring(query)) return std::unexpected(no_items());
    const Attributes attributes = attributes_of(query.service, query.account);
    GError* raw_error = nullptr;
    const Value value(
        secret_password_lookupv_binary_sync(&generic_password_schema, attributes.get(), nullptr, &raw_error));
    const Error error(raw_error);
    if (error) return std::unexpected(service_failure(error));
    if (!value) return std::unexpected(no_items());
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return common::SecureBuffer::copy_of({reinterpret_cast<const std::uint8_t*>(bytes), length});
}

KeychainResult<void> LibsecretStore::add(const ItemAttributes& item, std::span<const std::uint8_t> data) {
    if (item.keychain != Keychain::DataProtection) {
        return std::unexpected(failure_of(status::no_such_keychain, "there is no login keychain besides the keyring"));
    }
    if (item.sync == SyncAttribute::Unset) {
        return std::unexpected(failure_of(status::param, "keyring items are always stored as not synchronisable"));
    }
    auto existing = search_items(identity_query(item));
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::unexpected(failure_of(status::duplicate_item, "the item already exists in the keyring"));

    const Attributes attributes = attributes_of(item.service, item.account);
    const Value value = value_of(data);
    GError* raw_error = nullptr;
    secret_password_storev_binary_sync(&generic_password_schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                       item.label.value_or("").c_str(), value.get(), nullptr, &raw_error);
    const Error error(raw_error);
    if (error) return std::unexpected(service_failure(error));
    return {};
}

KeychainResult<void> LibsecretStore::update(const ItemQuery& query, std::span<const std::uint8_t> data) {
    if (!reaches_keyring(query)) return std::unexpected(no_items());
    auto items = search_items(query);
    if (!items) return std::unexpected(items.error());
    if (!*items) return std::unexpected(no_items());
    const Value value = value_of(data);
    for (GList* node = items->get(); node != nullptr; node = node->next) {
        GError* raw_error = nullptr;
        secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), value.get(), nullptr, &raw_error);
        const Error error(raw_error);
        if (error) return std::unexpected(service_failure(error));
    }
    return {};
}

KeychainResult<void> LibsecretStore::remove(const ItemQuery& query) {
    if (!reaches_keyring(query)) return std::unexpected(no_items());
    const Attributes attributes = attributes_of(query.service, query.account);
    GError* raw_error = nullptr;
    const gboolean removed =
        secret_password_clearv_sync(&generic_password_schema, attributes.get(), nullptr, &raw_error);
    const Error error(raw_error);
    if (error) return std::unexpected(service_failure(error));
    if (!removed) return std::unexpected(no_items());
    return {};
}

}  // namespace vantorel::keychain
