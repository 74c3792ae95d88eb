// The command-line client's one test seam: how long an ordinary request's reply is waited for.
// The shipped vantorel links the default, the client's 30 s, and reads no variable for it;
// vantorel-test-hooks, the same program built for the tests, takes a shorter one from a variable
// of the tests' own (cli/tests/hooks), so that a test's slow daemon need not take 30 s.
#pragma once

#include "vantorel/common/environment.hpp"

namespace vantorel::cli {

[[nodiscard]] double ordinaryReplySeconds(const common::Environment& environment);

}  // namespace vantorel::cli
