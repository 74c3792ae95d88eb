// The keys under which screen lines are counted and de-duplicated: a normalised line (whitespace
// runs collapsed, ends trimmed) and its duplicate key (compatibility-normalised, lower-cased,
// and for short lines every digit run one "#", so clocks and counters fold together).
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::store {

std::string normalise_line(std::string_view line);

// NFKC, then every U+0020 dropped unless both its neighbours are ASCII letters or digits
// ("Build 42 - main" gives "Build 42-main").
std::string canonical(std::string_view text);

// Two lines are duplicates exactly when their keys are equal.
std::string dedup_key(std::string_view normalised_line);

}  // namespace vantorel::store
