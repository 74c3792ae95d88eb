#include "reply_json.hpp"

namespace vantorel::recall_client::detail {

ClientResult<nlohmann::json> parse_reply_json(std::string_view line) {
    auto value = common::read_json_document(line);
    if (!value) return std::unexpected(ClientError(std::move(value.error())));
    return checked_reply_json(std::move(*value));
}

ClientResult<nlohmann::json> checked_reply_json(nlohmann::json value) {
    if (!value.is_object() && !value.is_array()) {
        return std::unexpected(ClientError(common::JsonReadError{"expected an object or an array", {1, 0}}));
    }
    return value;
}

}  // namespace vantorel::recall_client::detail
