// Checks of a reply envelope for the tests that call handlers directly.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "vantorel/protocol/response.hpp"

namespace vantorel::daemon::testing {

// The data of a reply that must have succeeded.
inline protocol::JsonValue data_of(const protocol::Response& response) {
    EXPECT_TRUE(response.ok) << response.error.value_or("");
    return response.data.value_or(protocol::JsonValue());
}

// The error text of a reply that must have failed, which carries no data.
inline std::string error_of(const protocol::Response& response) {
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.data.has_value());
    return response.error.value_or("");
}

}  // namespace vantorel::daemon::testing
