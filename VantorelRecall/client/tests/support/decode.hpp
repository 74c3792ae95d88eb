// Decoding JSON text into a record, for tables of cases.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantorel/recall_client/record_json.hpp"

namespace vantorel::recall_client::testing {

template <class Record>
Record decoded(std::string_view json) {
    auto record = decodeRecord<Record>(nlohmann::json::parse(json));
    EXPECT_TRUE(record) << json << ": " << record.error().description();
    return record ? std::move(*record) : Record{};
}

// Where decoding failed ("gop.codec"), or "decoded" when it did not.
template <class Record>
std::string failing_path(std::string_view json) {
    auto record = decodeRecord<Record>(nlohmann::json::parse(json));
    if (record) return "decoded";
    return record.error().path;
}

struct FailureCase {
    std::string_view json;
    std::string_view path;
};

template <class Record>
void expect_failures(std::initializer_list<FailureCase> cases) {
    for (const auto& [json, path] : cases) EXPECT_EQ(failing_path<Record>(json), path) << json;
}

}  // namespace vantorel::recall_client::testing
