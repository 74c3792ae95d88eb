// The socket server in process: the real accept loop and connection handling over a real
// vault, with a small dispatcher standing in for the request handlers.
#include <algorithm>
#include <array>
#include <fstream>
#include <atomic>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "vantorel/codec/ivf.hpp"
#include "vantorel/daemon/accept_loop.hpp"
#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/protocol/request_framing.hpp"
#include "vantorel/store/core/blocking_check.hpp"
#include "vantorel/test_support/daemon_process.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/temp_dir.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;
using protocol::Request;
using protocol::Response;

std::atomic<int> held_requests{0};

asio::awaitable<Response> test_dispatch(SharedState state, Call call) {
    if (std::holds_alternative<Request::Ping>(call)) co_return Response::success(JsonValue{{"pong", true}});
    // A request that keeps its connection busy until the daemon stops.
    if (std::holds_alternative<Request::Status>(call)) {
        ++held_requests;
        co_await state->shutdown.wait_until_true();
        co_return Response::failure("stopped");
    }
    if (std::holds_alternative<Request::SessionsList>(call)) {
        auto job = [](store::Vault& vault) { return into_response(vault.moments().sessions()); };
        co_return co_await state->vault.run(std::move(job));
    }
    co_return Response::failure("not served by this test");
}

using test_support::kPing;
const nlohmann::json kPong = nlohmann::json::parse(R"({"protocol_version":12,"ok":true,"data":{"pong":true}})");

class InProcessDaemon {
public:
    explicit InProcessDaemon(AcceptLimits limits = {})
        : socket_path_(root_.path() / "run" / "vantorel.sock"),
          vault_(test_support::open_test_vault(root_.path() / "data")) {
        state_ =
            std::make_shared<AppState>(pool_.get_executor(), vault_, keyring_,
                                       *models::ModelQueue::create(io_.get_executor(), {}), models::SharedLlmConfig{});
        state_->data_dir = root_.path() / "data";
        auto bound = bind_control_socket(io_, socket_path_);
        if (!bound) throw std::runtime_error(bound.error().one_line());
        bound_.emplace(std::move(*bound));
        // As in the daemon, further lanes accept on contexts of their own, each run by one thread.
        std::vector<asio::any_io_executor> lanes;
        for (auto& context : lane_contexts_) {
            lane_work_.push_back(asio::make_work_guard(context));
            lanes.push_back(context.get_executor());
        }
        loop_ = asio::co_spawn(asio::make_strand(io_),
                               run_accept_loop(*bound_, state_, &test_dispatch, limits, std::move(lanes)),
                               asio::use_future);
        const auto run = [](asio::io_context& context) {
            store::mark_runtime_thread();
            context.run();
        };
        for (int i = 0; i < 3; ++i) threads_.emplace_back(run, std::ref(io_));
        for (auto& context : lane_contexts_) threads_.emplace_back(run, std::ref(context));
    }
    ~InProcessDaemon() {
        state_->shutdown.set(true);
        if (loop_.valid()) loop_.wait();
        lane_work_.clear();
        io_.stop();
        for (auto& context : lane_contexts_) context.stop();
        for (auto& thread : threads_) thread.join();
    }

    [[nodiscard]] test_support::Client connect() const { return test_support::Client(socket_path_); }
    [[nodiscard]] AppState& state() { return *state_; }
    // The vault itself, for arranging rows from the test thread.
    [[nodiscard]] store::Vault& vault() { return *vault_; }
    [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_path_; }
    [[nodiscard]] std::future<std::expected<void, ErrorChain>>& loop() { return loop_; }

private:
    test_support::TempDir root_;
    std::filesystem::path socket_path_;
    // Destroyed after the loop's own context, as the daemon destroys its contexts first to last:
    // nothing still queued on a lane may then reach into the context that is gone.
    std::array<asio::io_context, 2> lane_contexts_{asio::io_context(1), asio::io_context(1)};
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> lane_work_;
    asio::io_context io_{3};
    asio::thread_pool pool_{2};
    std::shared_ptr<store::Vault> vault_;
    keychain::InMemorySecretStore keyring_;
    SharedState state_;
    std::optional<BoundSocket> bound_;
    std::future<std::expected<void, ErrorChain>> loop_;
    std::vector<std::thread> threads_;
};

std::string failure_line(std::string_view text) {
    return Response::failure(text).to_line();
}

class ConnectionTest : public ::testing::Test {
protected:
    InProcessDaemon daemon_;
};

TEST_F(ConnectionTest, AnswersEveryLineOfAConnectionInOrder) {
    auto client = daemon_.connect();
    // Not JSON, CRLF, an empty line, and a last line that ends with the input instead of a line feed.
    client.send(std::string("ping\n") + std::string(kPing) + "\r\n\n" + R"({"type":"sessions_list"})" + "\n" +
                std::string(kPing));
    client.finish_sending();
    const auto not_json = client.read_json();
    ASSERT_TRUE(not_json);
    EXPECT_EQ((*not_json)["ok"], false);
    EXPECT_TRUE((*not_json)["error"].get<std::string>().starts_with("invalid request: ")) << *not_json;
    EXPECT_EQ(client.read_json(), kPong);
    const auto empty = client.read_json();
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)["error"].get<std::string>().starts_with("invalid request: ")) << *empty;
    EXPECT_EQ(client.read_line(), R"({"protocol_version":12,"ok":true,"data":[]})");
    EXPECT_EQ(client.read_json(), kPong);
    EXPECT_TRUE(client.at_end());
}

TEST_F(ConnectionTest, InvalidUtf8EndsTheConnectionWithoutAReply) {
    auto client = daemon_.connect();
    client.send(std::string(kPing) + "\n{\"type\":\"ping\xff\"}\n" + std::string(kPing) + "\n");
    EXPECT_EQ(client.read_json(), kPong);
    EXPECT_TRUE(client.at_end());
}

TEST_F(ConnectionTest, ALineOverTheBoundIsRefusedAndTheConnectionClosed) {
    auto client = daemon_.connect();
    client.send(std::string(protocol::kMaxRequestLineBytes + 16, 'a'));
    EXPECT_EQ(client.read_line().value_or("") + "\n", failure_line("request line is longer than 16777216 bytes"));
    EXPECT_TRUE(client.at_end());
    EXPECT_EQ(daemon_.connect().call(kPing), kPong);
}

TEST_F(ConnectionTest, RawReadsAreAHeaderAndExactlyTheBytes) {
    auto& vault = daemon_.vault();
    const std::string still = std::string("\xff\xd8 still bytes \x00\n\xff\xd9", 18);
    const auto still_id = vault.artifacts().put(
        "image/jpeg", std::span(reinterpret_cast<const std::uint8_t*>(still.data()), still.size()));
    const auto empty_id = vault.artifacts().put("application/octet-stream", {});
    const auto segment_id =
        vault.artifacts().put("video/x-ivf; codec=av01", std::span(reinterpret_cast<const std::uint8_t*>("DKIF"), 4));
    ASSERT_TRUE(still_id && empty_id && segment_id);

    auto client = daemon_.connect();
    client.send(R"({"type":"read_artifact","artifact_id":")" + *still_id + "\"}\n");
    EXPECT_EQ(client.read_json(),
              nlohmann::json::parse(R"({"protocol_version":12,"ok":true,"data":{"id":")" + *still_id +
                                    R"(","content_type":"image/jpeg","byte_length":18}})"));
    EXPECT_EQ(client.read_bytes(still.size()), still);

    client.send(R"({"type":"read_artifact","artifact_id":")" + *empty_id + "\"}\n");
    EXPECT_EQ(client.read_json().value()["data"]["byte_length"], 0);
    client.send(R"({"type":"read_artifact","artifact_id":"nope"})"
                "\n");
    EXPECT_EQ(client.read_line().value_or("") + "\n", failure_line("artifact not found: nope"));
    client.send(R"({"type":"read_artifact","artifact_id":")" + *segment_id + "\"}\n");
    EXPECT_EQ(client.read_line().value_or("") + "\n",
              failure_line("gop segment not found: use read_gop_segment for IVF artifacts"));
    // Nothing extra was written after the empty payload: the next reply starts right away.
    EXPECT_EQ(client.call(kPing), kPong);
}

TEST_F(ConnectionTest, AThumbnailThatCannotBeMadeServesTheStillAndIsNotRecorded) {
    auto& vault = daemon_.vault();
    const auto session = vault.moments().create_session(1'000);
    ASSERT_TRUE(session);
    const std::string still = "not decodable as a picture";
    const auto moment = vault.moments().insert(
        session->id, 2'000, "image/jpeg", std::span(reinterpret_cast<const std::uint8_t*>(still.data()), still.size()));
    ASSERT_TRUE(moment);

    auto client = daemon_.connect();
    client.send(R"({"type":"read_thumbnail","moment_id":")" + moment->id +
                R"(","max_edge":0})"
                "\n");
    const auto header = client.read_json();
    ASSERT_TRUE(header);
    EXPECT_EQ((*header)["data"]["id"], *moment->image_artifact_id);
    EXPECT_EQ((*header)["data"]["content_type"], "image/jpeg");
    EXPECT_EQ(client.read_bytes(still.size()), still);
    EXPECT_EQ(vault.moments().thumbnail_artifact_id(moment->id).value(), std::nullopt);

    client.send(R"({"type":"read_thumbnail","moment_id":"missing"})"
                "\n");
    EXPECT_EQ(client.read_line().value_or("") + "\n", failure_line("moment not found: missing"));
}

// A ready segment of 30 frames of 20 KB each, its moments in the vault; returns the segment id.
std::string commit_segment(store::Vault& vault, std::vector<std::uint8_t>& ivf) {
    const auto session = vault.moments().create_session(1'000);
    if (!session) throw std::runtime_error(session.error().text());
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> payloads(30, std::vector<std::uint8_t>(20'000));
    for (auto& payload : payloads)
        std::generate(payload.begin(), payload.end(), [&] { return std::uint8_t(random()); });
    const std::vector<std::span<const std::uint8_t>> views(payloads.begin(), payloads.end());
    const auto muxed = codec::mux_ivf(64, 48, 1, 1, views);
    ivf.assign(muxed->data(), muxed->data() + muxed->size());
    store::GopCommit commit{.ivf = ivf,
                            .codec = "av01",
                            .encoder = "rav1e",
                            .encoder_version = "0.5",
                            .width = 64,
                            .height = 48,
                            .keyint = 30,
                            .started_at_ms = 2'000,
                            .ended_at_ms = 31'000,
                            .content_hash = std::string(64, 'a')};
    for (std::uint16_t i = 0; i < 30; ++i) {
        const auto moment = vault.moments().insert(session->id, 2'000 + i * 1'000, "image/jpeg",
                                                   std::span(reinterpret_cast<const std::uint8_t*>("jpeg"), 4));
        if (!moment) throw std::runtime_error(moment.error().text());
        commit.moment_ids.push_back(moment->id);
        commit.frames.push_back({.byte_offset = std::uint32_t(32 + i * 20'012),
                                 .byte_length = 20'000,
                                 .frame_index = i,
                                 .is_keyframe = i == 0});
    }
    const auto segment = vault.gop_segments().commit_gop(commit);
    if (!segment) throw std::runtime_error(segment.error().text());
    if (auto ready = vault.gop_segments().mark_gop_ready(*segment); !ready)
        throw std::runtime_error(ready.error().text());
    return *segment;
}

std::string frame_request(const std::string& segment, int index, std::string_view mode) {
    return R"({"type":"read_gop_frame","segment_id":")" + segment + R"(","index":)" + std::to_string(index) +
           R"(,"mode":")" + std::string(mode) + "\"}\n";
}

TEST_F(ConnectionTest, AFrameReadIsTheCutOfItsSegmentAndASpoiltSegmentSendsNoByteOfIt) {
    std::vector<std::uint8_t> ivf;
    const std::string segment = commit_segment(daemon_.vault(), ivf);
    const auto artifact = daemon_.vault().gop_segments().open_gop_artifact(segment);
    ASSERT_TRUE(artifact) << artifact.error().text();

    auto client = daemon_.connect();
    for (const auto& [index, mode, kept] :
         {std::tuple{29, "exact", 29u}, {7, "exact", 7u}, {7, "poster", 0u}, {0, "exact", 0u}}) {
        SCOPED_TRACE(std::to_string(index) + " " + mode);
        const auto cut = codec::slice_ivf(ivf, kept);
        ASSERT_TRUE(cut);
        client.send(frame_request(segment, index, mode));
        const auto header = client.read_json();
        ASSERT_TRUE(header);
        EXPECT_EQ(*header, nlohmann::json::parse(R"({"protocol_version":12,"ok":true,"data":{"id":")" + artifact->id +
                                                 R"(","content_type":"video/x-ivf; codec=av01","byte_length":)" +
                                                 std::to_string(cut->size()) + "}}"));
        EXPECT_TRUE(client.read_bytes(cut->size()) ==
                    std::string(reinterpret_cast<const char*>(cut->data()), cut->size()));
    }
    client.send(frame_request(segment, 30, "exact"));
    EXPECT_EQ(client.read_line().value_or("") + "\n", failure_line("gop segment not found: " + segment + "#30"));

    // One byte changed at the end of the sealed file: the check of the whole comes before any byte leaves.
    const auto file = daemon_.state().data_dir / "artifacts" / (artifact->id + ".vnv1");
    std::fstream sealed(file, std::ios::in | std::ios::out | std::ios::binary);
    sealed.seekg(-20, std::ios::end);
    const char byte = char(sealed.get() ^ 0x01);
    sealed.seekp(-20, std::ios::end);
    sealed.put(byte);
    sealed.close();
    client.send(frame_request(segment, 29, "exact"));
    EXPECT_EQ(client.read_line().value_or("") + "\n", failure_line("crypto operation failed"));
    EXPECT_EQ(client.call(kPing), kPong);
}

// What the thread of this process is waiting in, as the kernel names it.
std::string wait_channel(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/wchan");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST_F(ConnectionTest, AFrameReadIsAnsweredWhileAStillBeingStoredHoldsTheWriter) {
    auto& vault = daemon_.vault();
    std::vector<std::uint8_t> ivf;
    const std::string segment = commit_segment(vault, ivf);
    const auto session = vault.moments().create_session(100'000);
    ASSERT_TRUE(session);
    // Another connection holds the database's write lock: a still being stored then waits in the
    // database's busy wait with the writer and the artifact lock held, until that lock goes.
    auto other = test_support::open_raw_test_database(daemon_.state().data_dir);
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    std::atomic<pid_t> storing_thread{0};
    std::atomic<bool> stored{false};
    std::thread capture([&] {
        storing_thread = ::gettid();
        (void)vault.moments().insert(session->id, 200'000, "image/jpeg",
                                     std::span(reinterpret_cast<const std::uint8_t*>("jpeg"), 4));
        stored = true;
    });
    const bool waiting = test_support::eventually(
        [&] { return storing_thread != 0 && wait_channel(storing_thread) == "hrtimer_nanosleep"; });

    auto client = daemon_.connect();
    client.send(frame_request(segment, 29, "exact"));
    const auto header = client.read_json();
    EXPECT_FALSE(stored) << "the frame read was answered only once the still had the writer no more";
    EXPECT_TRUE(waiting);
    ASSERT_TRUE(header);
    EXPECT_EQ((*header)["ok"], true) << *header;
    EXPECT_EQ(client.read_bytes((*header)["data"]["byte_length"].get<std::size_t>()).size(), ivf.size());
    ASSERT_TRUE(other.exec("ROLLBACK"));
    capture.join();
}

TEST(AcceptLoop, AtTheCapTheConnectionIdleLongestMakesRoomAndOnlyBusyOnesRefuse) {
    InProcessDaemon daemon(AcceptLimits{.max_connections = 2});
    auto oldest = daemon.connect();
    EXPECT_EQ(oldest.call(kPing), kPong);
    auto newer = daemon.connect();
    EXPECT_EQ(newer.call(kPing), kPong);
    // A third client is served at once; the connection that waited longest for a request is closed.
    auto third = daemon.connect();
    EXPECT_EQ(third.call(kPing), kPong);
    EXPECT_TRUE(oldest.at_end());
    EXPECT_EQ(newer.call(kPing), kPong);

    // Busy connections are never closed for a newcomer: with both busy it is refused.
    held_requests = 0;
    newer.send(R"({"type":"status"})"
               "\n");
    third.send(R"({"type":"status"})"
               "\n");
    ASSERT_TRUE(test_support::eventually([] { return held_requests == 2; }));
    auto refused = daemon.connect();
    EXPECT_EQ(refused.read_line().value_or("") + "\n",
              failure_line("the daemon is serving too many connections; try again"));
    EXPECT_TRUE(refused.at_end());
}

// Clients that come together call more lanes to listen; one client after another lets them
// park again. Every connection is answered either way, and none waits for a lane that is gone.
TEST(AcceptLoop, BurstsOfShortConnectionsAndOneClientAfterAnotherAreAllServed) {
    InProcessDaemon daemon;
    const auto ping = [&] {
        return test_support::Client(daemon.socket_path(), std::chrono::seconds(5)).call(kPing) == kPong;
    };
    for (int burst = 0; burst < 3; ++burst) {
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 16; ++c) {
            clients.emplace_back([&] {
                for (int i = 0; i < 20; ++i) answered += ping() ? 1 : 0;
            });
        }
        for (auto& client : clients) client.join();
        EXPECT_EQ(answered, 16 * 20);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(ping()) << "burst " << burst << ", client " << i;
    }
}

TEST(AcceptLoop, AFalseShutdownValueIsIgnoredAndTrueEndsTheLoop) {
    InProcessDaemon daemon;
    daemon.state().shutdown.set(false);
    EXPECT_EQ(daemon.connect().call(kPing), kPong);
    daemon.state().shutdown.set(true);
    ASSERT_EQ(daemon.loop().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(daemon.loop().get());
}

TEST(AcceptLoop, RefusesPeersOfAnotherUserAndServesTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    InProcessDaemon daemon;
    // Open the path to everyone, so that only the peer check stands between them and the daemon.
    ::chmod(daemon.socket_path().parent_path().parent_path().c_str(), 0711);
    ::chmod(daemon.socket_path().parent_path().c_str(), 0711);
    ::chmod(daemon.socket_path().c_str(), 0666);
    EXPECT_EQ(test_support::ping_as_user(daemon.socket_path(), 65534), test_support::ForeignPeerOutcome::Refused);
    EXPECT_EQ(daemon.connect().call(kPing), kPong);
}

}  // namespace
}  // namespace vantorel::daemon
