// The Environment the application read once, at the start of its main, and the Locations
// computed from it: what the composition root hands down, and what the pieces still reached as
// process-wide objects (their `shared()`) are built with. A program that sets none (a test
// program) gets its process's, read at the first call.
// Threading: set before any other thread starts; read from any thread after.
#pragma once

#include "vantorel/common/environment.hpp"
#include "vantorel/common/locations.hpp"

namespace vantorel::shell {

struct LaunchEnvironment {
    common::Environment environment;
    common::Locations locations;

    // Called once, first thing in main.
    static void set(common::Environment environment);
    static const LaunchEnvironment& current();
};

}  // namespace vantorel::shell
