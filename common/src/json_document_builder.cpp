#include "vantorel/common/json_document_builder.hpp"

#include <utility>

namespace vantorel::common {

nlohmann::json JsonDocumentBuilder::take() {
    open_.clear();
    started_ = false;
    return std::move(root_);
}

JsonVerdict JsonDocumentBuilder::on_number(const JsonNumber& value) {
    return std::visit([this](auto number) { return add(number); }, value);
}

JsonVerdict JsonDocumentBuilder::on_begin_object() {
    open_.push_back(insert(nlohmann::json::object()));
    return {};
}

JsonVerdict JsonDocumentBuilder::on_key(std::string_view key) {
    key_ = std::string(key);
    return {};
}

JsonVerdict JsonDocumentBuilder::on_begin_array() {
    open_.push_back(insert(nlohmann::json::array()));
    return {};
}

JsonVerdict JsonDocumentBuilder::add(nlohmann::json value) {
    insert(std::move(value));
    return {};
}

nlohmann::json* JsonDocumentBuilder::insert(nlohmann::json value) {
    if (open_.empty()) {
        started_ = true;
        root_ = std::move(value);
        return &root_;
    }
    nlohmann::json& parent = *open_.back();
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        return &parent.back();
    }
    return &(parent[key_] = std::move(value));
}

JsonVerdict JsonDocumentBuilder::close() {
    open_.pop_back();
    return {};
}

}  // namespace vantorel::common
