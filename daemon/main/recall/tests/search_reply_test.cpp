// The reply of `search` over a real vault and a socket pair: it is sent from the pool thread that
// made it as far as the socket takes it, and the connection writes the rest, so a reply longer
// than the socket holds still arrives whole, as the same line any reply writes; a client that has
// gone ends the connection with the socket's error.
#include <asio/local/connect_pair.hpp>
#include <cerrno>
#include <future>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "vantorel/daemon/recall/recall_handlers.hpp"
#include "vantorel/daemon/recall/recall_requests.hpp"
#include "vantorel/daemon/testing/recall_fixture.hpp"
#include "vantorel/test_support/eventually.hpp"

namespace vantorel::daemon {
namespace {

class SearchReplyTest : public testing::RecallFixture {
protected:
    void add_evidence(std::string text) {
        auto session = vault->moments().create_session(0);
        ASSERT_TRUE(session) << session.error().text();
        auto stored = vault->search_index().insert_text_evidence(
            {.session_id = session->id, .source = "ocr", .text = std::move(text), .model_version = "test"});
        ASSERT_TRUE(stored) << stored.error().text();
    }

    std::future<Written> start_search(ControlSocket& socket, std::string query) {
        // As the connection leaves it: the writes never wait in the socket.
        socket.non_blocking(true);
        return start(write_search_response(socket, async_vault, {.query = std::move(query), .limit = 50}));
    }
};

TEST_F(SearchReplyTest, AReplyLongerThanTheSocketTakesArrivesWholeAsTheReplysOwnLine) {
    // Forty hits of 64 KiB each: some megabytes, far more than a socket pair holds.
    for (int i = 0; i < 40; ++i) add_evidence("tangerine " + std::string(64 * 1024, static_cast<char>('a' + i % 26)));
    const protocol::Request::Search request{.query = "tangerine", .limit = 50};
    const std::string expected = search(*vault, request).to_line();
    ASSERT_GT(expected.size(), 40U * 64 * 1024);

    ControlSocket ours(io);
    ControlSocket theirs(io);
    asio::local::connect_pair(ours, theirs);
    auto written = start_search(ours, request.query);
    // Read only once the socket is full: the pool has sent what it took, the rest is the
    // connection's to write.
    ASSERT_TRUE(test_support::eventually([&] {
        pollfd ready{.fd = ours.native_handle(), .events = POLLOUT, .revents = 0};
        int waiting = 0;
        return ::poll(&ready, 1, 0) == 0 && ::ioctl(theirs.native_handle(), FIONREAD, &waiting) == 0 && waiting > 0;
    }));
    // A reply left unfinished fails the read rather than holding the test.
    const timeval limit{.tv_sec = 20, .tv_usec = 0};
    ASSERT_EQ(::setsockopt(theirs.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    std::string line;
    while (line.empty() || line.back() != '\n') {
        char piece[65536];
        const ssize_t got = ::recv(theirs.native_handle(), piece, sizeof piece, 0);
        ASSERT_GT(got, 0) << "the reply ended after " << line.size() << " of its " << expected.size() << " bytes";
        line.append(piece, static_cast<std::size_t>(got));
    }
    EXPECT_TRUE(written.get());
    EXPECT_EQ(line, expected);
}

TEST_F(SearchReplyTest, AClientThatHasGoneEndsTheConnectionWithTheSocketsError) {
    add_evidence("tangerine");
    ControlSocket ours(io);
    ControlSocket theirs(io);
    asio::local::connect_pair(ours, theirs);
    theirs.close();
    const Written written = start_search(ours, "tangerine").get();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, std::error_code(EPIPE, std::system_category()).message());
}

}  // namespace
}  // namespace vantorel::daemon
