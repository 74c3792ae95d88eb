// Decoding a reply whose data is a list of records one element at a time, as the reader reaches
// it: a listing of a whole timeline is never held as one JSON value beside its records. The
// outcome is the one decoding the whole reply would give, fault for fault and in the same order:
// the reader's fault, the envelope's, the daemon's refusal, missing data, data that is no list,
// then the first element that does not decode (its index leading the path).
// Threading: pure functions; safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/recall_client/daemon_client_error.hpp"
#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::recall_client::detail {

// Takes one element of the list; a fault stops the decoding of later elements.
using ListElementSink = std::function<std::expected<void, RecordDecodeError>(const nlohmann::json& element)>;

// Reads the reply, handing each element of a list `data` to `sink`. Answers the data itself when
// it is not a list (for the record's own decoding to refuse), else nothing.
[[nodiscard]] ClientResult<std::optional<nlohmann::json>> read_list_reply(std::string_view line,
                                                                          const ListElementSink& sink);

// The elements decoded as `Item`s, in order, into `Collection` (its push_back takes each; it is
// made from a vector of them when the data is no list but decodes as one all the same).
template <class Item, class Collection = std::vector<Item>>
[[nodiscard]] ClientResult<Collection> decode_list_reply(std::string_view line) {
    Collection items;
    const ListElementSink sink = [&items](const nlohmann::json& element) -> std::expected<void, RecordDecodeError> {
        auto item = decodeRecord<Item>(element);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
        return {};
    };
    auto other = read_list_reply(line, sink);
    if (!other) return std::unexpected(std::move(other.error()));
    if (*other) {
        auto refused = decodeRecord<std::vector<Item>>(**other);
        if (!refused) return std::unexpected(std::move(refused.error()));
        return Collection(std::move(*refused));
    }
    return items;
}

}  // namespace vantorel::recall_client::detail
