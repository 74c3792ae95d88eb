// Where the running application is and what it is: the folder that holds `Vantorel` and its
// helpers (build/bin in a checkout), and whether that is a development build. A development
// build is one whose folder lies inside the build tree of the checkout it was built from; its
// repository root is that checkout. Everything is read once, from /proc/self/exe and the
// checkout baked in at build time.
// Threading: immutable after the first call; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantorel::shell {

struct ApplicationBundle {
    std::filesystem::path folder;                         // holds Vantorel and its helpers
    std::optional<std::filesystem::path> repositoryRoot;  // development builds only
    std::string bundleIdentifier;                         // "dev.vantorel.app"
    std::optional<std::string> shortVersion;
    std::optional<std::string> hostBuild;  // the application's build

    [[nodiscard]] bool isDevelopmentBuild() const noexcept { return repositoryRoot.has_value(); }

    static const ApplicationBundle& current();
    // The rule itself: `folder` is development when it lies inside `buildTree`, whose sources
    // are `sourceTree` and still hold the checkout's top-level CMakeLists.txt.
    static std::optional<std::filesystem::path> developmentRepoRoot(const std::filesystem::path& folder,
                                                                    const std::filesystem::path& buildTree,
                                                                    const std::filesystem::path& sourceTree);
};

}  // namespace vantorel::shell
