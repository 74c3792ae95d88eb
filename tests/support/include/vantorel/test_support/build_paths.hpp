// Where the checkout and its build tree are, for tests that run the built programs or read
// fixtures. The two paths are compiled into one file of the test-support library only, so that
// every other test object is the same wherever the checkout lies (and hits the compiler cache).
// Threading: safe to call from any thread.
#pragma once

#include <filesystem>

namespace vantorel::test_support {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();

}  // namespace vantorel::test_support
