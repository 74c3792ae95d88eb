#include "vantorel/cli/cli_installation.hpp"

#include <sstream>

namespace vantorel::cli {
namespace {

namespace fs = std::filesystem;

fs::path standardised(fs::path folder) {
    folder = folder.lexically_normal();
    if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
    return folder;
}

// A folder's name as it reads inside a shell's double quotes.
std::string quotedForShell(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        if (c == '"' || c == '$' || c == '`' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

}  // namespace

std::vector<fs::path> searchPathFolders(const common::Environment& environment) {
    std::vector<fs::path> folders;
    const auto path = environment.value("PATH");
    if (!path) return folders;
    const auto home = environment.value("HOME");
    std::stringstream pieces{std::string(*path)};
    for (std::string piece; std::getline(pieces, piece, ':');) {
        if (piece.empty()) continue;
        if (piece.front() == '~' && home) piece = std::string(*home) + piece.substr(1);
        folders.push_back(standardised(piece));
    }
    return folders;
}

Installation installationOf(const fs::path& program, const common::Environment& environment) {
    const auto folder = standardised(program.parent_path());
    bool onPath = false;
    for (const auto& searched : searchPathFolders(environment)) onPath = onPath || searched == folder;
    return {program, onPath};
}

std::string pathExportLine(const fs::path& folder, const common::Environment& environment) {
    std::string written = quotedForShell(standardised(folder).string());
    if (const auto home = environment.absolute_path("HOME")) {
        const auto inHome = standardised(folder).lexically_relative(standardised(*home));
        if (!inHome.empty() && *inHome.begin() != "..") {
            written = inHome == "." ? "$HOME" : "$HOME/" + quotedForShell(inHome.string());
        }
    }
    return "export PATH=\"" + written + ":$PATH\"";
}

}  // namespace vantorel::cli
