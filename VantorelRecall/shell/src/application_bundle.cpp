#include "vantorel/shell/application_bundle.hpp"

#include <system_error>

namespace vantorel::shell {
namespace {

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
        if (outer->empty()) {
            continue;  // a trailing separator
        }
        if (inner == path.end() || *inner != *outer) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> ApplicationBundle::developmentRepoRoot(const std::filesystem::path& folder,
                                                                            const std::filesystem::path& buildTree,
                                                                            const std::filesystem::path& sourceTree) {
    std::error_code error;
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    const auto resolvedBuild = std::filesystem::weakly_canonical(buildTree, error);
    if (error || buildTree.empty() || !isInside(resolvedFolder, resolvedBuild)) {
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(sourceTree / "CMakeLists.txt", error)) {
        return std::nullopt;
    }
    return std::filesystem::weakly_canonical(sourceTree, error);
}

const ApplicationBundle& ApplicationBundle::current() {
    static const ApplicationBundle bundle = [] {
        ApplicationBundle made;
        std::error_code error;
        made.folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        made.repositoryRoot = developmentRepoRoot(made.folder, VANTOREL_BUILD_TREE, VANTOREL_SOURCE_TREE);
        made.bundleIdentifier = "dev.vantorel.app";
        made.shortVersion = VANTOREL_SHORT_VERSION;
        made.hostBuild = VANTOREL_HOST_BUILD;
        return made;
    }();
    return bundle;
}

}  // namespace vantorel::shell
