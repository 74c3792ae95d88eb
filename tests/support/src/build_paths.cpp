#include "vantorel/test_support/build_paths.hpp"

namespace vantorel::test_support {

std::filesystem::path source_dir() {
    return VANTOREL_SOURCE_DIR;
}

std::filesystem::path binary_dir() {
    return VANTOREL_BINARY_DIR;
}

}  // namespace vantorel::test_support
