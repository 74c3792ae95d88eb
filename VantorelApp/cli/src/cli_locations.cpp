#include "vantorel/cli/cli_locations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/common/atomic_file.hpp"
#include "vantorel/common/private_dir.hpp"
#include "vantorel/common/utf8.hpp"

namespace vantorel::cli {
namespace {

namespace fs = std::filesystem;

// A record holds three paths; anything longer is not one.
constexpr std::size_t kMaxRecordBytes = 65'536;
constexpr const char* kNoHome = "no home folder to hold the record (HOME is not an absolute path)";

std::expected<std::string, std::string> absoluteMember(const nlohmann::json& record, const char* key) {
    const auto member = record.find(key);
    if (member == record.end() || !member->is_string()) return std::unexpected(std::string("no ") + key);
    auto text = member->get<std::string>();
    if (text.empty() || text.front() != '/') return std::unexpected(std::string(key) + " is not an absolute path");
    return text;
}

// The record is the user's own: one that another user could have written is not followed.
std::expected<std::string, std::string> readRecord(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::string("absent"));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected(std::string("not a private file of this user"));
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxRecordBytes) return std::unexpected(std::string("too large"));
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        return std::unexpected(std::string("unreadable"));
    }
    return text;
}

// The record over the defaults; one that cannot be read is passed over, and socketSource says why.
void takeRecord(ResolvedLocations& resolved, const fs::path& recordPath) {
    auto text = readRecord(recordPath);
    if (!text) {
        if (text.error() != "absent")
            resolved.socketSource += "; " + recordPath.string() + " was passed over: " + text.error();
        return;
    }
    if (auto recorded = decodeLocations(*text)) {
        resolved = {*recorded, "recorded by the application that installed this client (" + recordPath.string() + ")"};
    } else {
        resolved.socketSource += "; " + recordPath.string() + " was passed over: " + recorded.error();
    }
}

}  // namespace

std::optional<fs::path> locationsRecordPath(const common::Locations& locations) {
    const auto folder = locations.config_folder();
    if (!folder) return std::nullopt;
    return *folder / "cli.json";
}

std::expected<std::string, std::string> encodeLocations(const CliLocations& locations) {
    const std::pair<const char*, std::string> members[] = {
        {"socket", locations.socketPath},
        {"data_directory", locations.dataDirectory.string()},
        {"log_directory", locations.logDirectory.string()},
    };
    nlohmann::json record = nlohmann::json::object();
    for (const auto& [key, path] : members) {
        if (!common::is_valid_utf8(path)) return std::unexpected(std::string(key) + " is not valid UTF-8");
        record[key] = path;
    }
    return record.dump(2) + "\n";
}

std::expected<CliLocations, std::string> decodeLocations(std::string_view text) {
    const auto record = nlohmann::json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return std::unexpected(std::string("not a JSON object"));
    auto socket = absoluteMember(record, "socket");
    if (!socket) return std::unexpected(socket.error());
    auto data = absoluteMember(record, "data_directory");
    if (!data) return std::unexpected(data.error());
    auto logs = absoluteMember(record, "log_directory");
    if (!logs) return std::unexpected(logs.error());
    return CliLocations{.socketPath = *socket, .dataDirectory = *data, .logDirectory = *logs};
}

std::expected<void, std::string> writeLocationsRecord(std::string_view record, const common::Locations& locations) {
    const auto path = locationsRecordPath(locations);
    if (!path) return std::unexpected(std::string(kNoHome));
    if (auto made = common::create_private_directories(path->parent_path()); !made) {
        return std::unexpected(made.error().text());
    }
    auto written = common::write_file_atomically(*path, record, 0600);
    if (!written) return std::unexpected(written.error().text());
    return {};
}

CliLocations installedDefaults(const common::Locations& locations) {
    return CliLocations{
        .socketPath = locations.installed_socket().value_or(fs::path()).string(),
        .dataDirectory = locations.data_folder().value_or(fs::path()),
        .logDirectory = locations.log_folder().value_or(fs::path()),
    };
}

ResolvedLocations resolveLocations(const common::Environment& environment) {
    const auto locations = common::Locations::of(environment);
    ResolvedLocations resolved{installedDefaults(locations), "the default of an installed application"};
    // Without a home folder there is no record to read.
    if (const auto recordPath = locationsRecordPath(locations)) takeRecord(resolved, *recordPath);
    if (const auto named = environment.value("VANTOREL_SOCKET")) {
        resolved.locations.socketPath = *named;
        resolved.socketSource = "VANTOREL_SOCKET";
    }
    return resolved;
}

}  // namespace vantorel::cli
