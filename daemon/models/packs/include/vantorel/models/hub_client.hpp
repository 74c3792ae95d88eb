// The daemon's only contact with the model hub (or a mirror of it): the endpoint all requests
// start with, the rules for the access token, and the listing of a repository's files.
// The endpoint comes from the settings (handed in with each download's HubAccess), else
// HF_ENDPOINT, else the public hub. The token (HF_TOKEN, else HUGGING_FACE_HUB_TOKEN) is sent only over https and
// only to the public hub, or to the one endpoint the user names in
// VANTOREL_HF_TRUSTED_ENDPOINT; mirrors and plain-http endpoints never see it. The three
// variables come in a HubAccess the daemon takes from the Environment it read at start.
// Paths a listing names are outside input: only plain relative paths are accepted.
// Threading: a HubAccess is immutable once built; listings block the calling thread (never a
// runtime thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/environment.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/models/cancellation.hpp"
#include "vantorel/models/download_error.hpp"

namespace vantorel::models {

inline constexpr std::string_view kPublicHubEndpoint = "https://huggingface.co";
inline constexpr std::string_view kHubUserAgent = "vantorel/0.0.1";

// What the Environment says about the hub.
struct HubAccess {
    // HF_ENDPOINT normalised, when it is UTF-8 and does not normalise to nothing.
    std::optional<std::string> endpoint;
    // HF_TOKEN, else HUGGING_FACE_HUB_TOKEN: the first set to UTF-8 text. Never logged; wiped
    // with the value.
    std::optional<common::SecureString> token;
    // VANTOREL_HF_TRUSTED_ENDPOINT as set.
    std::optional<std::string> trusted_endpoint;
    // The endpoint the settings name, normalised and never empty; it comes before HF_ENDPOINT.
    std::optional<std::string> configured_endpoint;

    [[nodiscard]] static HubAccess of(const common::Environment& environment);
    // This access with the settings' endpoint as it is now; one that normalises to nothing
    // leaves HF_ENDPOINT or the public hub in force.
    [[nodiscard]] HubAccess with_configured_endpoint(std::string_view configured) const;
};

// Trims white space, then every trailing "/".
[[nodiscard]] std::string normalise_endpoint(std::string_view text);
// The configured endpoint, else the access's HF_ENDPOINT, else the public hub.
[[nodiscard]] std::string huggingface_endpoint(const HubAccess& access);

// What the hub publishes about a file's content: the SHA-256 of a large (LFS) file, or the
// git blob id (SHA-1 over "blob <size>\0" and the content) of a small one.
struct FileDigest {
    enum class Kind { Sha256, GitBlobSha1 };
    Kind kind = Kind::Sha256;
    std::string hex;  // lower case

    bool operator==(const FileDigest&) const = default;
};

struct HfFile {
    std::string path;
    // The large-file size when listed, else the entry's own size.
    std::optional<std::uint64_t> size;
    std::optional<FileDigest> digest;

    bool operator==(const HfFile&) const = default;
};

// The files of the repository at `revision` ("main" or a commit), in the hub's order.
[[nodiscard]] Downloaded<std::vector<HfFile>> list_huggingface_files(const HubAccess& access,
                                                                     std::string_view repository,
                                                                     std::string_view revision,
                                                                     const Cancellation& cancellation);
// The files of one listing answer's body.
[[nodiscard]] Downloaded<std::vector<HfFile>> parse_tree_listing(std::string_view repository, std::string_view body);

// A relative path of plain names joined by "/": no empty, "." or ".." part, no backslash, no NUL.
[[nodiscard]] bool is_safe_repository_path(std::string_view path) noexcept;
// Each "/"-separated segment percent-encoded (unreserved characters kept).
[[nodiscard]] std::string encode_url_path(std::string_view path);
// "{endpoint}/{repository}/resolve/{revision}/{path}", every part encoded.
[[nodiscard]] std::string file_url(const HubAccess& access, std::string_view repository, std::string_view revision,
                                   std::string_view path);

// "404 Not Found"; "<unknown status code>" for a code without a standard phrase.
[[nodiscard]] std::string http_status_text(long status);

}  // namespace vantorel::models
