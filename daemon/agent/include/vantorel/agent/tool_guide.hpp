// The fixed text that tells the model which vault tools exist and how to reply. Every agent
// turn of chat and Ask puts it after its own prompt and a blank line.
// Threading: a constant.
#pragma once

#include <string_view>

namespace vantorel::agent {

extern const std::string_view kToolGuide;

}  // namespace vantorel::agent
