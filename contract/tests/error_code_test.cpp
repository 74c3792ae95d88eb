#include "vantorel/contract/error_code.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace vantorel::contract {
namespace {

// The names are the wire: a client of another build reads them.
TEST(ErrorCodeTest, EachCodeHasItsWireNameBothWays) {
    const std::pair<ErrorCode, std::string_view> cases[] = {
        {ErrorCode::Failed, "failed"},
        {ErrorCode::NotConfigured, "not_configured"},
        {ErrorCode::TimelineTooLong, "timeline_too_long"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(wire_name(code), name);
        EXPECT_EQ(error_code_named(name), code) << name;
    }
}

TEST(ErrorCodeTest, AnUnknownOrMissingNameIsAPlainFailure) {
    for (const std::string_view name : {"", "Not_Configured", "not_configured ", "quota_exceeded"}) {
        EXPECT_EQ(error_code_named(name), ErrorCode::Failed) << name;
    }
}

}  // namespace
}  // namespace vantorel::contract
