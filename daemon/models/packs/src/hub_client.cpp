#include "vantorel/models/hub_client.hpp"

#include <fmt/format.h>

#include "vantorel/common/log.hpp"
#include "vantorel/common/strict_json.hpp"
#include "vantorel/common/utf8.hpp"
#include "hub_request.hpp"

namespace vantorel::models {
namespace {

using nlohmann::json;

// Listings of the packs' repositories are a few kilobytes; this bounds a hostile answer.
constexpr std::size_t kMaxListingBytes = 32 * 1024 * 1024;

bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::uint64_t> optional_size(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_number_unsigned()) throw std::invalid_argument(fmt::format("`{}` is not an unsigned integer", key));
    return found->get<std::uint64_t>();
}

std::optional<std::string> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string required_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument(fmt::format("missing field `{}`", key));
    if (!found->is_string()) throw std::invalid_argument(fmt::format("`{}` is not a string", key));
    return found->get<std::string>();
}

// The large-file SHA-256 when listed, else the git blob id of the entry.
std::optional<FileDigest> listed_digest(const json& entry, const json* lfs) {
    if (lfs != nullptr) {
        if (auto oid = optional_text(*lfs, "oid"); oid && is_lower_hex(*oid, 64)) {
            return FileDigest{.kind = FileDigest::Kind::Sha256, .hex = std::move(*oid)};
        }
        return std::nullopt;
    }
    if (auto oid = optional_text(entry, "oid"); oid && is_lower_hex(*oid, 40)) {
        return FileDigest{.kind = FileDigest::Kind::GitBlobSha1, .hex = std::move(*oid)};
    }
    return std::nullopt;
}

std::optional<HfFile> file_of(const json& entry) {
    if (!entry.is_object()) throw std::invalid_argument("a listing entry is not an object");
    const std::string type = required_text(entry, "type");
    std::string path = required_text(entry, "path");
    const auto size = optional_size(entry, "size");
    const json* lfs = nullptr;
    if (const auto found = entry.find("lfs"); found != entry.end() && !found->is_null()) {
        if (!found->is_object()) throw std::invalid_argument("`lfs` is not an object");
        lfs = &*found;
    }
    if (type != "file") return std::nullopt;
    const auto lfs_size = lfs != nullptr ? optional_size(*lfs, "size") : std::nullopt;
    return HfFile{.path = std::move(path), .size = lfs_size ? lfs_size : size, .digest = listed_digest(entry, lfs)};
}

std::string listing_url(const HubAccess& access, std::string_view repository, std::string_view revision) {
    return fmt::format("{}/api/models/{}/tree/{}?recursive=1", huggingface_endpoint(access),
                       encode_url_path(repository), encode_url_path(revision));
}

}  // namespace

std::string normalise_endpoint(std::string_view text) {
    auto trimmed = common::trim_white_space(text);
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return std::string(trimmed);
}

HubAccess HubAccess::of(const common::Environment& environment) {
    HubAccess access;
    if (const auto value = environment.value("HF_ENDPOINT"); value && common::is_valid_utf8(*value)) {
        if (auto normalised = normalise_endpoint(*value); !normalised.empty()) access.endpoint = std::move(normalised);
    }
    for (const std::string_view variable : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN"}) {
        if (const auto value = environment.value(variable); value && common::is_valid_utf8(*value)) {
            access.token.emplace(*value);
            break;
        }
    }
    if (const auto value = environment.value("VANTOREL_HF_TRUSTED_ENDPOINT")) access.trusted_endpoint.emplace(*value);
    return access;
}

HubAccess HubAccess::with_configured_endpoint(std::string_view configured) const {
    HubAccess access;
    if (auto normalised = normalise_endpoint(configured); !normalised.empty()) {
        access.configured_endpoint = std::move(normalised);
    }
    access.endpoint = endpoint;
    if (token) access.token.emplace(token->view());
    access.trusted_endpoint = trusted_endpoint;
    return access;
}

std::string huggingface_endpoint(const HubAccess& access) {
    if (access.configured_endpoint) return *access.configured_endpoint;
    if (access.endpoint) return *access.endpoint;
    return std::string(kPublicHubEndpoint);
}

bool is_safe_repository_path(std::string_view path) noexcept {
    if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    while (true) {
        const auto slash = path.find('/');
        const auto part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

std::string encode_url_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

std::string file_url(const HubAccess& access, std::string_view repository, std::string_view revision,
                     std::string_view path) {
    return fmt::format("{}/{}/resolve/{}/{}", huggingface_endpoint(access), encode_url_path(repository),
                       encode_url_path(revision), encode_url_path(path));
}

std::string http_status_text(long status) {
    static const std::pair<long, std::string_view> phrases[] = {
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {416, "Range Not Satisfiable"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return fmt::format("{} {}", status, phrase);
    }
    return fmt::format("{} <unknown status code>", status);
}

Downloaded<std::vector<HfFile>> parse_tree_listing(std::string_view repository, std::string_view body) {
    auto document = common::read_json_document(body);
    if (!document)
        return std::unexpected(DownloadError::request("error decoding response body: " + document.error().text()));
    if (!document->is_array())
        return std::unexpected(DownloadError::request("error decoding response body: not a list"));
    std::vector<HfFile> files;
    try {
        for (const auto& entry : *document) {
            auto file = file_of(entry);
            if (!file) continue;
            if (!is_safe_repository_path(file->path)) {
                return std::unexpected(
                    DownloadError::failed(fmt::format("Hugging Face repository `{}` listed an unsafe path {}",
                                                      repository, common::quoted_client_text(file->path))));
            }
            files.push_back(std::move(*file));
        }
    } catch (const std::exception& error) {
        return std::unexpected(DownloadError::request(fmt::format("error decoding response body: {}", error.what())));
    }
    if (files.empty()) {
        return std::unexpected(
            DownloadError::failed(fmt::format("Hugging Face repository `{}` listed no files", repository)));
    }
    return files;
}

Downloaded<std::vector<HfFile>> list_huggingface_files(const HubAccess& access, std::string_view repository,
                                                       std::string_view revision, const Cancellation& cancellation) {
    auto request = HubRequest::create(access, listing_url(access, repository, revision));
    if (!request) return std::unexpected(request.error());
    std::string body;
    const auto on_head = [&](const HubResponseHead& head) -> Downloaded<> {
        if (head.status < 200 || head.status > 299) {
            return std::unexpected(DownloadError::failed(
                fmt::format("could not list `{}`: HTTP {}", repository, http_status_text(head.status))));
        }
        return {};
    };
    const auto on_chunk = [&](std::string_view chunk) -> Downloaded<> {
        if (body.size() + chunk.size() > kMaxListingBytes) {
            return std::unexpected(DownloadError::request("error decoding response body: the listing is too large"));
        }
        body.append(chunk);
        return {};
    };
    if (auto performed = request->perform(cancellation, on_head, on_chunk); !performed) {
        return std::unexpected(performed.error());
    }
    return parse_tree_listing(repository, body);
}

}  // namespace vantorel::models
