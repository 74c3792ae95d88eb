// A test's own launch environment: this process's variables as they stand, with the test's
// changes (a null value unsets one), set as the application's main sets its own, and the one
// before put back at the end of the scope.
// Threading: the test's thread, while nothing else reads the launch environment.
#pragma once

#include <initializer_list>
#include <utility>

#include "vantorel/shell/launch_environment.hpp"

namespace vantorel::recall_testing {

class ScopedLaunchEnvironment {
public:
    explicit ScopedLaunchEnvironment(std::initializer_list<std::pair<const char*, const char*>> changes = {})
        : previous_(shell::LaunchEnvironment::current().environment) {
        auto variables = common::Environment::of_this_process().variables();
        for (const auto& [name, value] : changes) {
            if (value) {
                variables[name] = value;
            } else {
                variables.erase(name);
            }
        }
        shell::LaunchEnvironment::set(common::Environment(std::move(variables), previous_.account_home()));
    }
    ScopedLaunchEnvironment(const ScopedLaunchEnvironment&) = delete;
    ScopedLaunchEnvironment& operator=(const ScopedLaunchEnvironment&) = delete;
    ~ScopedLaunchEnvironment() { shell::LaunchEnvironment::set(previous_); }

private:
    common::Environment previous_;
};

}  // namespace vantorel::recall_testing
