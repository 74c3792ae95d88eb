#include "vantorel/test_support/fake_hub.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <tuple>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "vantorel/common/content_digest.hpp"
#include "vantorel/test_support/loopback_http_server.hpp"

namespace vantorel::test_support {
namespace {

using Key = std::tuple<std::string, std::string, std::string>;

std::optional<std::string> header(const httplib::Request& request, const char* name) {
    if (!request.has_header(name)) return std::nullopt;
    return request.get_header_value(name);
}

// "bytes=N-" -> N.
std::optional<std::size_t> range_start(const std::optional<std::string>& range) {
    if (!range || !range->starts_with("bytes=")) return std::nullopt;
    return static_cast<std::size_t>(std::stoull(range->substr(6, range->find('-') - 6)));
}

}  // namespace

struct FakeHub::Impl {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<Key, FakeHubFile> files;
    std::map<std::pair<std::string, std::string>, std::string> listings;
    std::vector<HubRequest> requests;
    // Stalls begun, stalls the test has waited for, and releases given.
    std::uint64_t stalls = 0;
    std::uint64_t stalls_seen = 0;
    std::uint64_t releases = 0;
    bool stopping = false;
    // Last, so that it stops (and its answers end) before the state they use goes.
    LoopbackHttpServer http{"fake hub"};

    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        requests.push_back(HubRequest{.path = request.path,
                                      .range = header(request, "Range"),
                                      .authorization = header(request, "Authorization"),
                                      .user_agent = request.get_header_value("User-Agent")});
    }

    std::string generated_listing(const std::string& repository, const std::string& revision) {
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& [key, file] : files) {
            if (std::get<0>(key) != repository || std::get<1>(key) != revision) continue;
            const std::string& path = std::get<2>(key);
            if (const auto slash = path.rfind('/'); slash != std::string::npos) {
                entries.push_back({{"type", "directory"}, {"path", path.substr(0, slash)}, {"oid", "0"}, {"size", 0}});
            }
            const std::uint64_t size = file.listed_size.value_or(file.content.size());
            nlohmann::json entry{
                {"type", "file"}, {"oid", git_blob_id_of(file.content)}, {"size", size}, {"path", path}};
            if (file.lfs) entry["lfs"] = {{"oid", sha256_of(file.content)}, {"size", size}, {"pointerSize", 134}};
            entries.push_back(std::move(entry));
        }
        return entries.dump();
    }

    void serve_listing(const httplib::Request& request, httplib::Response& response) {
        record(request);
        const std::string repository = request.matches[1];
        const std::string revision = request.matches[2];
        std::lock_guard lock(mutex);
        const auto custom = listings.find({repository, revision});
        const std::string body = custom != listings.end() ? custom->second : generated_listing(repository, revision);
        if (body == "[]" && custom == listings.end()) {
            response.status = 404;
            return;
        }
        response.set_content(body, "application/json");
    }

    void stream(httplib::Response& response, int status, std::string body, std::optional<std::string> content_range,
                bool stall) {
        response.status = status;
        if (content_range) response.set_header("Content-Range", *content_range);
        response.set_chunked_content_provider(
            "application/octet-stream", [this, body = std::move(body), stall](std::size_t, httplib::DataSink& sink) {
                if (!stall) {
                    sink.write(body.data(), body.size());
                    sink.done();
                    return true;
                }
                const std::size_t half = body.size() / 2;
                sink.write(body.data(), half);
                std::unique_lock lock(mutex);
                const std::uint64_t released = releases;
                ++stalls;
                changed.notify_all();
                while (releases == released && !stopping) changed.wait_for(lock, std::chrono::milliseconds(50));
                if (stopping) return false;
                lock.unlock();
                sink.write(body.data() + half, body.size() - half);
                sink.done();
                return true;
            });
    }

    void serve_file(const httplib::Request& request, httplib::Response& response, bool mirror) {
        record(request);
        const Key key{request.matches[1], request.matches[2], request.matches[3]};
        FakeHubFile file;
        {
            std::lock_guard lock(mutex);
            const auto found = files.find(key);
            if (found == files.end()) {
                response.status = 404;
                return;
            }
            file = found->second;
        }
        const auto behaviour = mirror ? FileBehaviour::Normal : file.behaviour;
        std::string body = file.content;
        if (behaviour == FileBehaviour::FixedStatus) {
            response.status = file.status;
            return;
        }
        if (behaviour == FileBehaviour::RedirectOnce) {
            response.status = 302;
            response.set_header("Location", "/mirror" + request.path);
            return;
        }
        if (behaviour == FileBehaviour::WrongBytes) {
            for (char& c : body) c = static_cast<char>(c ^ 0x5a);
        }
        if (behaviour == FileBehaviour::ShortBody && !body.empty()) body.pop_back();
        const auto start = range_start(header(request, "Range"));
        if (!start || behaviour == FileBehaviour::IgnoreRange) {
            stream(response, 200, std::move(body), std::nullopt, behaviour == FileBehaviour::StallHalfway);
            return;
        }
        if (*start >= file.content.size()) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(file.content.size()));
            return;
        }
        const std::size_t shown = behaviour == FileBehaviour::BadRangeStart ? *start + 1 : *start;
        const std::string range = "bytes " + std::to_string(shown) + "-" + std::to_string(file.content.size() - 1) +
                                  "/" + std::to_string(file.content.size());
        stream(response, 206, body.substr(std::min(*start, body.size())), range,
               behaviour == FileBehaviour::StallHalfway);
    }
};

FakeHub::FakeHub() : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    httplib::Server& server = impl.http.server();
    server.Get(R"(/api/models/([^/]+/[^/]+)/tree/([^/?]+))",
               [&impl](const httplib::Request& request, httplib::Response& response) {
                   impl.serve_listing(request, response);
               });
    server.Get(R"(/mirror/([^/]+/[^/]+)/resolve/([^/]+)/(.+))",
               [&impl](const httplib::Request& request, httplib::Response& response) {
                   impl.serve_file(request, response, true);
               });
    server.Get(R"(/([^/]+/[^/]+)/resolve/([^/]+)/(.+))",
               [&impl](const httplib::Request& request, httplib::Response& response) {
                   impl.serve_file(request, response, false);
               });
    impl.http.start();
}

FakeHub::~FakeHub() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->http.stop();
}

std::string FakeHub::endpoint() const {
    return impl_->http.base_url();
}

void FakeHub::add_file(const std::string& repository, const std::string& revision, const std::string& path,
                       FakeHubFile file) {
    std::lock_guard lock(impl_->mutex);
    impl_->files[{repository, revision, path}] = std::move(file);
}

void FakeHub::set_behaviour(const std::string& repository, const std::string& revision, const std::string& path,
                            FileBehaviour behaviour, int status) {
    std::lock_guard lock(impl_->mutex);
    auto& file = impl_->files.at({repository, revision, path});
    file.behaviour = behaviour;
    file.status = status;
}

void FakeHub::set_listing(const std::string& repository, const std::string& revision, std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->listings[{repository, revision}] = std::move(body);
}

void FakeHub::release_stall() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
    impl_->changed.notify_all();
}

bool FakeHub::wait_for_stall(int seconds) const {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, std::chrono::seconds(seconds),
                                 [this] { return impl_->stalls > impl_->stalls_seen; })) {
        return false;
    }
    impl_->stalls_seen = impl_->stalls;
    return true;
}

std::vector<HubRequest> FakeHub::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<HubRequest> FakeHub::file_requests(const std::string& suffix) const {
    std::vector<HubRequest> found;
    for (auto& request : requests()) {
        if (request.path.find("/resolve/") != std::string::npos && request.path.ends_with(suffix)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

std::string FakeHub::sha256_of(const std::string& content) {
    return common::sha256_hex(content);
}

std::string FakeHub::git_blob_id_of(const std::string& content) {
    auto hasher = common::git_blob_hasher(content.size());
    hasher.update(content);
    return hasher.finish_hex();
}

}  // namespace vantorel::test_support
