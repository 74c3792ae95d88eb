// A fake model hub on the loopback interface, speaking the hub's two endpoints: the repository
// listing ("/api/models/<repo>/tree/<revision>?recursive=1", with git and large-file ids) and
// the file download ("/<repo>/resolve/<revision>/<path>", with range requests answered 206).
// Each file can misbehave in one way (ignore ranges, wrong bytes, a short body, a fixed status,
// a redirect, a stall until released), and every request is recorded for the test to inspect.
// Threading: the server answers on its own threads; the test's calls are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test_support {

enum class FileBehaviour {
    Normal,
    IgnoreRange,    // always the whole file with 200
    WrongBytes,     // the right length, other content
    ShortBody,      // one byte missing at the end
    FixedStatus,    // `status` with an empty body
    RedirectOnce,   // 302 to the same file under "/mirror", which answers normally
    StallHalfway,   // sends half, then waits for release_stall()
    BadRangeStart,  // 206 whose Content-Range starts one byte late
};

struct FakeHubFile {
    std::string content;
    // Listed with an "lfs" object (SHA-256 id) when true, else with a git blob id only.
    bool lfs = true;
    FileBehaviour behaviour = FileBehaviour::Normal;
    int status = 0;
    // Listed with this size instead of the content's.
    std::optional<std::uint64_t> listed_size;
};

struct HubRequest {
    std::string path;
    std::optional<std::string> range;
    std::optional<std::string> authorization;
    std::string user_agent;
};

class FakeHub {
public:
    FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;
    ~FakeHub();

    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string endpoint() const;
    void add_file(const std::string& repository, const std::string& revision, const std::string& path,
                  FakeHubFile file);
    void set_behaviour(const std::string& repository, const std::string& revision, const std::string& path,
                       FileBehaviour behaviour, int status = 0);
    // Answers this body for the repository's listing instead of the generated one.
    void set_listing(const std::string& repository, const std::string& revision, std::string body);
    void release_stall();
    [[nodiscard]] std::vector<HubRequest> requests() const;
    // Requests for files (not listings) whose path ends with `suffix`.
    [[nodiscard]] std::vector<HubRequest> file_requests(const std::string& suffix) const;
    // Lets every stalled answer go on.
    // Blocks until a new stall has begun, a file having sent its first half (at most `seconds`).
    [[nodiscard]] bool wait_for_stall(int seconds = 20) const;

    // The SHA-256 and git blob id the listing publishes for a content.
    [[nodiscard]] static std::string sha256_of(const std::string& content);
    [[nodiscard]] static std::string git_blob_id_of(const std::string& content);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::test_support
