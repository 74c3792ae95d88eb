// The files that the details pages' Open hands to the desktop's default application: OCR text,
// transcripts and accessibility snapshots. They hold what was on the user's screen, so they live
// only in a 0700 folder of the user's private runtime directory ($XDG_RUNTIME_DIR, which must be
// a directory owned by the user and closed to others; the shared /tmp is never used), each under
// a new name (created exclusively, mode 0600, so nothing planted there is ever opened or
// overwritten), and all of them are removed when the screen clears its sensitive state (lock,
// sleep, history clearing) and at quit. The composition root holds the application's one, which
// the recall screen's controller reads through its engine (shell::EngineServices).
// Threading: safe from any thread; operations of one store never overlap, and they block on the
// file system, so the GUI thread runs them through a shell::LoadScope.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "vantorel/common/file_error.hpp"
#include "vantorel/common/mutex.hpp"

namespace vantorel::recall {

class RecallTextFiles {
public:
    using FileError = common::FileError;

    static constexpr std::string_view folder = "vantorel/recall-text";

    // Over the user's runtime directory; over an empty path every write fails.
    explicit RecallTextFiles(std::filesystem::path runtimeRoot);

    [[nodiscard]] std::filesystem::path directory() const { return root_ / folder; }
    // A new file "<stem>-<unique>.<extension>" of `name` holding the text.
    [[nodiscard]] std::expected<std::filesystem::path, FileError> write(std::string_view text, std::string_view name);
    [[nodiscard]] std::expected<void, FileError> removeAll();

private:
    const std::filesystem::path root_;
    common::Mutex lock_;  // held through each operation on the folder
};

}  // namespace vantorel::recall
