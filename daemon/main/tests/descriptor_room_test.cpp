// The count of open descriptors against the open-file limit, under a limit lowered for the test.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "vantorel/daemon/descriptor_room.hpp"

namespace vantorel::daemon {
namespace {

// The soft open-file limit lowered to `room` numbers above the highest open descriptor (one
// the test's parent left open may sit anywhere), restored however the test ends.
class LoweredFileLimit {
public:
    explicit LoweredFileLimit(rlim_t room) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlim_t highest = 0;
        for (rlim_t fd = 0; fd < saved_.rlim_cur; ++fd) {
            if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) highest = fd;
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = highest + 1 + room;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredFileLimit(const LoweredFileLimit&) = delete;
    LoweredFileLimit& operator=(const LoweredFileLimit&) = delete;

private:
    rlimit saved_{};
};

TEST(DescriptorRoom, CountsTheFreeDescriptorsWhereverTheOpenOnesSitInTheTable) {
    const LoweredFileLimit limit(20);
    const auto use = descriptor_use();
    const std::size_t free = use.limit - use.open;
    ASSERT_GE(free, 20u);
    EXPECT_TRUE(descriptors_free(free));
    EXPECT_FALSE(descriptors_free(free + 1));

    // One at the top of the table, with the free ones all below it.
    const int top = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(use.limit - 1));
    ASSERT_EQ(top, static_cast<int>(use.limit - 1));
    EXPECT_TRUE(descriptors_free(free - 1));
    EXPECT_FALSE(descriptors_free(free));

    std::vector<int> more;
    for (std::size_t i = 0; i + 1 < free; ++i) more.push_back(::dup(STDIN_FILENO));
    EXPECT_EQ(descriptor_use().open, use.limit);
    EXPECT_FALSE(descriptors_free(1));
    for (const int fd : more) ::close(fd);
    ::close(top);
    EXPECT_TRUE(descriptors_free(free));
}

}  // namespace
}  // namespace vantorel::daemon
