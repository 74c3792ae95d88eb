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

}  // namespace

DescriptorUse descriptor_use() {
    DescriptorUse use{.open = 0, .limit = open_file_limit()};
    // A poll of a closed descriptor reports it as invalid, and asks for no descriptor of its own.
    std::array<pollfd, 256> batch{};
    for (std::size_t first = 0; first < use.limit; first += batch.size()) {
        const std::size_t count = std::min(batch.size(), use.limit - first);
        for (std::size_t i = 0; i < count; ++i) {
            batch[i] = pollfd{.fd = static_cast<int>(first + i), .events = 0, .revents = 0};
        }
        if (::poll(batch.data(), count, 0) < 0) {
            // Only a signal or no memory stops a poll that waits for nothing: tell each apart.
            for (std::size_t i = 0; i < count; ++i) use.open += is_open(batch[i].fd) ? 1 : 0;
            continue;
        }
        use.open += static_cast<std::size_t>(
            std::count_if(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count),
                          [](const pollfd& entry) { return (entry.revents & POLLNVAL) == 0; }));
    }
    return use;
}

bool descriptors_free(std::size_t count) {
    const std::size_t limit = open_file_limit();
    if (count > limit) return false;
    bool top_free = true;
    for (std::size_t fd = limit - count; fd < limit && top_free; ++fd) top_free = !is_open(static_cast<int>(fd));
    if (top_free) return true;
    const auto use = descriptor_use();
    return use.limit >= use.open + count;
}

}  // namespace vantorel::daemon
