#include "vantorel/recall_client/daemon_refusal.hpp"

#include <string>

#include "vantorel/common/json_member.hpp"

namespace vantorel::recall_client {

contract::ErrorCode errorCodeAt(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* code = common::json_member(object, key);
    if (code == nullptr || !code->is_string()) return contract::ErrorCode::Failed;
    return contract::error_code_named(code->get_ref<const std::string&>());
}

}  // namespace vantorel::recall_client
