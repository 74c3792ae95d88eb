// What a child the application starts through QProcess is given: the Environment main read and
// handed down, as every other child gets it, never the application's own process environment.
// QProcessEnvironment holds text, so a value that is not UTF-8 reaches the child with its
// ill-formed bytes replaced.
// Threading: a pure function; any thread.
#pragma once

#include <QtCore/QProcessEnvironment>

#include "vantorel/common/environment.hpp"

namespace vantorel::shell {

[[nodiscard]] QProcessEnvironment processEnvironment(const common::Environment& environment);

}  // namespace vantorel::shell
