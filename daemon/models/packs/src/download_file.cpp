#include "vantorel/models/download.hpp"

#include <cerrno>
#include <limits>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "vantorel/common/content_digest.hpp"
#include "vantorel/common/saturating.hpp"
#include "vantorel/common/write_all.hpp"
#include "vantorel/models/pack_inspection.hpp"
#include "hub_request.hpp"
#include "pinned_fetch.hpp"

namespace vantorel::models {

using common::saturating_add;
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashBlockBytes = 1024 * 1024;
// Downloaded model files are not secrets; the workers of the same user read them.
constexpr mode_t kModelFileMode = 0644;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::optional<std::uint64_t> length_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string_view digest_label(FileDigest::Kind kind) {
    return kind == FileDigest::Kind::Sha256 ? "SHA-256" : "git blob id";
}

// An open file descriptor that is closed when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int fd() const { return fd_; }
    // Flushes to stable storage and closes; the error of either.
    [[nodiscard]] std::expected<void, std::error_code> finish() {
        const int fd = std::exchange(fd_, -1);
        int failed = 0;
        while (::fsync(fd) != 0) {
            if (errno != EINTR) {
                failed = errno;
                break;
            }
        }
        if (::close(fd) != 0 && failed == 0) failed = errno;
        if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));
        return {};
    }

private:
    int fd_;
};

template <class Hasher>
Downloaded<std::string> hash_file(const fs::path& file, Hasher hasher, const Cancellation& cancellation) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(DownloadError::io(fmt::format("could not open {}", display_path(file)), last_error()));
    OpenFile open(fd);
    std::vector<std::uint8_t> block(kHashBlockBytes);
    for (;;) {
        if (cancellation.is_cancelled()) return std::unexpected(DownloadError::cancelled());
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return std::unexpected(
                DownloadError::io(fmt::format("could not read {}", display_path(file)), last_error()));
        if (got == 0) break;
        hasher.update(std::span(block.data(), static_cast<std::size_t>(got)));
    }
    return hasher.finish_hex();
}

// Where the partial file stands before a request: its length, after cutting one that is longer
// than the file can be.
Downloaded<std::uint64_t> resume_offset(const fs::path& partial, std::optional<std::uint64_t> size) {
    const std::uint64_t length = length_of(partial).value_or(0);
    if (!size || length <= *size) return length;
    if (::truncate(partial.c_str(), 0) != 0) {
        return std::unexpected(
            DownloadError::io(fmt::format("could not truncate {}", display_path(partial)), last_error()));
    }
    return 0;
}

// Receives one answer into the partial file.
class PartialFileSink {
public:
    PartialFileSink(std::string_view repository, std::string_view path, fs::path partial, std::uint64_t offset,
                    std::optional<std::uint64_t> size, const BytesCallback& on_bytes)
        : repository_(repository),
          path_(path),
          partial_(std::move(partial)),
          offset_(offset),
          size_(size),
          on_bytes_(on_bytes) {}

    Downloaded<> open(const HubResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
            return std::unexpected(DownloadError::failed(
                fmt::format("download `{}/{}` failed: HTTP {}", repository_, path_, http_status_text(head.status))));
        }
        const bool resuming = offset_ > 0 && head.status == 206;
        if (head.status == 206) {
            const std::uint64_t asked = resuming ? offset_ : 0;
            if (head.range_start != asked) {
                return std::unexpected(DownloadError::failed(fmt::format(
                    "download `{}/{}` answered a range that does not start at byte {}", repository_, path_, asked)));
            }
        }
        if (auto made = create_pack_folder(partial_.parent_path()); !made) return made;
        std::optional<std::uint64_t> total = size_;
        if (!total && head.content_length)
            total = resuming ? saturating_add(*head.content_length, offset_) : *head.content_length;
        total_ = total;
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resuming ? O_APPEND : O_TRUNC);
        const int fd = ::open(partial_.c_str(), flags, kModelFileMode);
        if (fd < 0)
            return std::unexpected(
                DownloadError::io(fmt::format("could not open {}", display_path(partial_)), last_error()));
        file_.emplace(fd);
        counter_ = resuming ? offset_ : 0;
        on_bytes_(counter_, total_);
        return {};
    }

    Downloaded<> append(std::string_view chunk) {
        if (const int error = common::write_all(file_->fd(), chunk); error != 0) {
            return std::unexpected(DownloadError::io(fmt::format("could not write {}", display_path(partial_)),
                                                     std::error_code(error, std::generic_category())));
        }
        counter_ = saturating_add(counter_, chunk.size());
        on_bytes_(counter_, total_);
        return {};
    }

    Downloaded<> finish() {
        if (!file_) return {};
        if (auto finished = file_->finish(); !finished) {
            return std::unexpected(
                DownloadError::io(fmt::format("could not flush {}", display_path(partial_)), finished.error()));
        }
        return {};
    }

private:
    std::string_view repository_;
    std::string_view path_;
    fs::path partial_;
    std::uint64_t offset_;
    std::optional<std::uint64_t> size_;
    const BytesCallback& on_bytes_;
    std::optional<OpenFile> file_;
    std::optional<std::uint64_t> total_;
    std::uint64_t counter_ = 0;
};

Downloaded<> fetch_into_partial(const HubAccess& access, std::string_view repository, std::string_view revision,
                                std::string_view path, const fs::path& partial, std::uint64_t offset,
                                std::optional<std::uint64_t> size, const Cancellation& cancellation,
                                const BytesCallback& on_bytes) {
    auto request = HubRequest::create(access, file_url(access, repository, revision, path));
    if (!request) return std::unexpected(request.error());
    if (offset > 0) request->request_from(offset);
    PartialFileSink sink(repository, path, partial, offset, size, on_bytes);
    auto performed = request->perform(
        cancellation, [&](const HubResponseHead& head) { return sink.open(head); },
        [&](std::string_view chunk) { return sink.append(chunk); });
    auto finished = sink.finish();
    if (!performed) return performed;
    return finished;
}

Downloaded<> check_partial(std::string_view repository, std::string_view path, const fs::path& partial,
                           std::optional<std::uint64_t> size, const std::optional<FileDigest>& digest,
                           const Cancellation& cancellation) {
    if (size) {
        const auto length = length_of(partial);
        if (!length)
            return std::unexpected(
                DownloadError::io(fmt::format("could not examine {}", display_path(partial)), last_error()));
        if (*length != *size) {
            return std::unexpected(DownloadError::failed(
                fmt::format("download `{}/{}` has {} bytes; expected {}", repository, path, *length, *size)));
        }
    }
    if (!digest) return {};
    auto actual = digest_of_file(partial, digest->kind, cancellation);
    if (!actual) return std::unexpected(actual.error());
    if (*actual == digest->hex) return {};
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(DownloadError::failed(fmt::format(
        "download `{}/{}` failed {} verification (expected {}, got {}); the file was discarded, retry the download",
        repository, path, digest_label(digest->kind), digest->hex, *actual)));
}

Downloaded<> verify_entry(const fs::path& folder, std::string_view path, std::uint64_t size,
                          const std::optional<FileDigest>& digest, const Cancellation& cancellation) {
    if (cancellation.is_cancelled()) return std::unexpected(DownloadError::cancelled());
    const fs::path file = folder / path;
    const auto length = length_of(file);
    if (!length)
        return std::unexpected(DownloadError::failed(fmt::format("{} is missing: {}", path, last_error().message())));
    if (*length != size) {
        return std::unexpected(DownloadError::failed(fmt::format("{} has {} bytes; expected {}", path, *length, size)));
    }
    if (!digest) return {};
    auto actual = digest_of_file(file, digest->kind, cancellation);
    if (!actual) return std::unexpected(actual.error());
    if (*actual != digest->hex) {
        return std::unexpected(
            DownloadError::failed(fmt::format("{} failed {} verification (expected {}, got {})", path,
                                              digest_label(digest->kind), digest->hex, *actual)));
    }
    return {};
}

std::optional<FileDigest> table_digest(const ManifestFile& file) {
    if (!file.sha256) return std::nullopt;
    return FileDigest{.kind = FileDigest::Kind::Sha256, .hex = *file.sha256};
}

}  // namespace

fs::path partial_path(const fs::path& destination) {
    fs::path partial = destination;
    partial.replace_filename(destination.filename().native() + ".partial");
    return partial;
}

Downloaded<> ensure_not_cancelled(const Cancellation& cancellation) {
    if (cancellation.is_cancelled()) return std::unexpected(DownloadError::cancelled());
    return {};
}

Downloaded<std::string> sha256_of_file(const fs::path& file, const Cancellation& cancellation) {
    return hash_file(file, common::Sha256Hasher(), cancellation);
}

Downloaded<std::string> digest_of_file(const fs::path& file, FileDigest::Kind kind, const Cancellation& cancellation) {
    if (kind == FileDigest::Kind::Sha256) return sha256_of_file(file, cancellation);
    const auto length = length_of(file);
    if (!length)
        return std::unexpected(
            DownloadError::io(fmt::format("could not examine {}", display_path(file)), last_error()));
    return hash_file(file, common::git_blob_hasher(*length), cancellation);
}

Downloaded<> download_huggingface_file(const HubAccess& access, std::string_view repository, std::string_view revision,
                                       std::string_view path, const fs::path& destination,
                                       std::optional<std::uint64_t> size, const std::optional<FileDigest>& digest,
                                       const Cancellation& cancellation, const BytesCallback& on_bytes) {
    if (auto live = ensure_not_cancelled(cancellation); !live) return live;
    const fs::path partial = partial_path(destination);
    auto offset = resume_offset(partial, size);
    if (!offset) return std::unexpected(offset.error());
    if (size && *offset == *size && *offset > 0) {
        // Everything arrived before an earlier attempt stopped short of its checks: asking for
        // the rest would only be refused.
        on_bytes(*offset, size);
    } else if (auto fetched = fetch_into_partial(access, repository, revision, path, partial, *offset, size,
                                                 cancellation, on_bytes);
               !fetched) {
        return fetched;
    }
    if (auto checked = check_partial(repository, path, partial, size, digest, cancellation); !checked) return checked;
    std::error_code error;
    fs::rename(partial, destination, error);
    if (error)
        return std::unexpected(
            DownloadError::io(fmt::format("could not install {}", display_path(destination)), error));
    return {};
}

Downloaded<> verify_one_file(const fs::path& folder, const ExpectedFile& file, const Cancellation& cancellation) {
    return verify_entry(folder, file.path, file.size, file.digest, cancellation);
}

Downloaded<> verify_files_with_cancellation(const fs::path& folder, std::span<const ExpectedFile> files,
                                            const Cancellation& cancellation) {
    for (const auto& file : files) {
        if (auto verified = verify_one_file(folder, file, cancellation); !verified) return verified;
    }
    return {};
}

Downloaded<> verify_files_removing_corrupt(const fs::path& folder, std::span<const ExpectedFile> files,
                                           const Cancellation& cancellation) {
    for (const auto& file : files) {
        auto verified = verify_one_file(folder, file, cancellation);
        if (verified) continue;
        if (!verified.error().is_cancelled()) {
            std::error_code ignored;
            fs::remove(folder / file.path, ignored);
        }
        return verified;
    }
    return {};
}

Downloaded<> verify_files(const fs::path& folder, std::span<const ManifestFile> files) {
    const Cancellation never;
    for (const auto& file : files) {
        if (auto verified = verify_entry(folder, file.path, file.size, table_digest(file), never); !verified) {
            return verified;
        }
    }
    return {};
}

Downloaded<FileDigest> listed_digest_of(const HfFile& file, std::string_view revision) {
    if (!file.digest) {
        return std::unexpected(DownloadError::failed(
            fmt::format("the hub lists no digest for {} at revision {}; a file that cannot be checked is not installed",
                        file.path, revision)));
    }
    return *file.digest;
}

Downloaded<std::vector<ExpectedFile>> pinned_files_with_digests(const HubAccess& access, std::string_view repository,
                                                                std::string_view revision,
                                                                std::span<const ManifestFile> files,
                                                                const Cancellation& cancellation) {
    auto listed = list_huggingface_files(access, repository, revision, cancellation);
    if (!listed) return std::unexpected(listed.error());
    std::map<std::string_view, const HfFile*> by_path;
    for (const auto& file : *listed) by_path.emplace(file.path, &file);
    std::vector<ExpectedFile> expected;
    for (const auto& file : files) {
        const auto found = by_path.find(file.path);
        if (found == by_path.end()) {
            return std::unexpected(DownloadError::failed(
                fmt::format("`{}` at revision {} does not list {}", repository, revision, file.path)));
        }
        const HfFile& entry = *found->second;
        if (entry.size && *entry.size != file.size) {
            return std::unexpected(DownloadError::failed(
                fmt::format("{} is listed with {} bytes; expected {}", file.path, *entry.size, file.size)));
        }
        std::optional<FileDigest> digest = table_digest(file);
        if (digest && entry.digest && entry.digest->kind == FileDigest::Kind::Sha256 && *entry.digest != *digest) {
            return std::unexpected(DownloadError::failed(fmt::format(
                "{} is listed with SHA-256 {}; the pinned digest is {}", file.path, entry.digest->hex, digest->hex)));
        }
        if (!digest) {
            auto listed_digest = listed_digest_of(entry, revision);
            if (!listed_digest) return std::unexpected(listed_digest.error());
            digest = std::move(*listed_digest);
        }
        expected.push_back(ExpectedFile{.path = file.path, .size = file.size, .digest = std::move(digest)});
    }
    return expected;
}

}  // namespace vantorel::models
