#include "vantorel/shell/launch_environment.hpp"

#include <optional>

namespace vantorel::shell {
namespace {

std::optional<LaunchEnvironment>& held() {
    static std::optional<LaunchEnvironment> launch;
    return launch;
}

}  // namespace

void LaunchEnvironment::set(common::Environment environment) {
    auto locations = common::Locations::of(environment);
    held() = LaunchEnvironment{std::move(environment), std::move(locations)};
}

const LaunchEnvironment& LaunchEnvironment::current() {
    static const LaunchEnvironment& launch = []() -> const LaunchEnvironment& {
        if (!held()) set(common::Environment::of_this_process());
        return *held();
    }();
    return launch;
}

}  // namespace vantorel::shell
