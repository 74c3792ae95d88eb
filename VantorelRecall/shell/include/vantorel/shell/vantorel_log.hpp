// The application's one log: `vantorel.log` in the log directory, one older generation
// `vantorel.log.1` (the file is moved aside once it reaches 5,242,880 bytes), fed by every part
// of the application and by the daemon's output (appendRaw). Each line is
//     2025-01-31T09:15:02Z [info] [app] message
// and every launch writes one header line. Every line is one line: line breaks and other
// control characters in a message or a raw piece are escaped, so text from outside (daemon
// output, error texts) cannot forge a line. The directory is 0700, the files 0600. Before
// install(), and whenever the file cannot be opened, lines go to standard error only. Nothing
// here reports an error to its caller.
// Threading: any thread; one process-wide lock serialises rotation, writes and the flush.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/common/environment.hpp"

namespace vantorel::shell {

class VantorelLog {
public:
    static constexpr std::size_t rotationBytes = 5'242'880;
    static constexpr std::size_t reportTailBytes = 65'536;

    // Opens the log in `folder` (the application's directory(environment)) and writes the launch's
    // header; the file and the report name that folder from then on.
    static void install(const std::filesystem::path& folder);
    static void write(std::string_view level, std::string_view source, std::string_view message);
    static void info(std::string_view message, std::string_view source = "app") { write("info", source, message); }
    static void error(std::string_view message, std::string_view source = "app") { write("error", source, message); }
    // Splits at line breaks, drops empty pieces, and appends each as an info line; no echo.
    static void appendRaw(std::string_view text, std::string_view source);

    // The rule below over `environment` (the one main read) and the running bundle.
    static std::filesystem::path directory(const common::Environment& environment);
    // The installed log's file; empty before install().
    static std::filesystem::path fileURL();
    static std::string recentText(std::size_t limit);
    static std::string diagnosticsReport();

    // 2025-01-31T09:15:02Z
    static std::string timestamp(std::time_t time);

    struct DirectoryInputs {
        std::optional<std::string> logDirVariable;            // VANTOREL_LOG_DIR
        std::optional<std::filesystem::path> repositoryRoot;  // of a development build
        std::optional<std::filesystem::path> logFolder;       // the locations' log folder
        std::filesystem::path temporaryDirectory;             // the user's temporary directory
    };
    // The rule, first match wins: VANTOREL_LOG_DIR when not empty; a development build's
    // checkout + ".vantorel/logs"; the user's state folder + "Vantorel" (the locations' log
    // folder); the temporary directory + "VantorelLogs". The current directory plays no part.
    static std::filesystem::path directory(const DirectoryInputs& inputs);
};

}  // namespace vantorel::shell
