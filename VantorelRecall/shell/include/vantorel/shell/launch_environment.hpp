// The Environment the application read once, at the start of its main, and the Locations
// computed from it: what the composition root builds the application's objects over and hands
// down, and what the log, the daemon's supervisor and the installers read. A program that sets
// none (a test program) gets its process's, read at the first call.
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
