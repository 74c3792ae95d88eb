#include "vantorel/common/write_all.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "vantorel/common/owned_fd.hpp"

namespace vantorel::common {
namespace {

std::string read_to_end(int fd) {
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return bytes;
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

// Many times a pipe's buffer, so the writes come back short and the loop must go on after them.
TEST(WriteAllTest, EveryByteReachesAPipesReaderThroughShortWrites) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    OwnedFd reader(ends[0]);
    OwnedFd writer(ends[1]);
    std::string payload(1 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);

    std::string received;
    std::thread draining([&] { received = read_to_end(reader.get()); });
    const int error = write_all(writer.get(), payload);
    writer.reset();
    draining.join();

    EXPECT_EQ(error, 0);
    EXPECT_EQ(received, payload);
}

TEST(WriteAllTest, AClosedDescriptorIsItsErrno) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    OwnedFd reader(ends[0]);
    ASSERT_EQ(::close(ends[1]), 0);
    EXPECT_EQ(write_all(ends[1], std::string_view("line\n")), EBADF);
    EXPECT_EQ(send_all(ends[1], "line\n"), EBADF);
}

// The test process keeps SIGPIPE's default, so a send that raised it would end the test.
TEST(WriteAllTest, ASocketWhosePeerHasGoneIsBrokenPipeAndNoSignal) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    OwnedFd local(ends[0]);
    ASSERT_EQ(::close(ends[1]), 0);
    EXPECT_EQ(send_all(local.get(), "request\n"), EPIPE);
}

TEST(WriteAllTest, NothingToWriteTouchesNoDescriptor) {
    EXPECT_EQ(write_all(-1, std::string_view()), 0);
    EXPECT_EQ(send_all(-1, ""), 0);
}

}  // namespace
}  // namespace vantorel::common
