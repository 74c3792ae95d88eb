// The form in which evidence text is written to, and matched in, the full-text index: runs of
// CJK characters become overlapping two-character pieces so that the default tokenizer can
// match words that are not separated by spaces. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::store {

std::string index_text(std::string_view text);

}  // namespace vantorel::store
