#pragma once

#include "vantorel/test_support/build_paths.hpp"
#include <fstream>
#include <sstream>
#include <string>

namespace vantorel::store::testing {

inline std::string snapshot_fixture(const std::string& name) {
    std::ifstream file(vantorel::test_support::source_dir().string() + "/daemon/store/tests/search/fixtures/" + name,
                       std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace vantorel::store::testing
