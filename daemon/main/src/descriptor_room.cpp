#include "vantorel/daemon/descriptor_room.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

namespace vantorel::daemon {
namespace {

std::size_t open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
}

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// How many of the descriptors numbered [first, end) are open, a poll for each batch of them.
std::size_t open_among(std::size_t first, std::size_t end) {
    std::size_t open = 0;
    // A poll of a closed descriptor reports it as invalid, and asks for no descriptor of its own.
    std::array<pollfd, 256> batch{};
    for (; first < end; first += batch.size()) {
        const std::size_t count = std::min(batch.size(), end - first);
        for (std::size_t i = 0; i < count; ++i) {
            batch[i] = pollfd{.fd = static_cast<int>(first + i), .events = 0, .revents = 0};
        }
        if (::poll(batch.data(), count, 0) < 0) {
            // Only a signal or no memory stops a poll that waits for nothing: tell each apart.
            for (std::size_t i = 0; i < count; ++i) open += is_open(batch[i].fd) ? 1 : 0;
            continue;
        }
        open += static_cast<std::size_t>(
            std::count_if(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count),
                          [](const pollfd& entry) { return (entry.revents & POLLNVAL) == 0; }));
    }
    return open;
}

}  // namespace

DescriptorUse descriptor_use() {
    const std::size_t limit = open_file_limit();
    return DescriptorUse{.open = open_among(0, limit), .limit = limit};
}

bool descriptors_free(std::size_t count) {
    const std::size_t limit = open_file_limit();
    if (count > limit) return false;
    // One poll over the top `count` numbers, as a connection is accepted: all free is the answer.
    if (open_among(limit - count, limit) == 0) return true;
    const auto use = descriptor_use();
    return use.limit >= use.open + count;
}

}  // namespace vantorel::daemon
