// Where the command-line client is installed and whether the shell finds it there: the folders
// of PATH as the shell reads them (a leading tilde is the home folder, a trailing slash changes
// nothing), and the advice the help gives for putting the program's folder on PATH. The
// application's installer asks the same of its ~/.local/bin.
// Threading: pure functions over their arguments; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vantorel/common/environment.hpp"

namespace vantorel::cli {

// The folders of PATH, each standardised; empty pieces are left out, and so is everything
// without a PATH.
[[nodiscard]] std::vector<std::filesystem::path> searchPathFolders(const common::Environment& environment);

struct Installation {
    std::filesystem::path program;
    bool folderOnPath = false;
};

[[nodiscard]] Installation installationOf(const std::filesystem::path& program, const common::Environment& environment);

// The shell line that puts the program's folder first on PATH; a folder in the home folder is
// written from $HOME, as a start file holds it for any user.
[[nodiscard]] std::string pathExportLine(const std::filesystem::path& folder, const common::Environment& environment);

}  // namespace vantorel::cli
