#include <sys/eventfd.h>
#include <unistd.h>

#include "vantorel/mlx_vlm/vlm_runtime.hpp"

namespace vantorel::mlx_vlm {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::raise() noexcept {
    raised_.store(true, std::memory_order_release);
    if (fd_ >= 0) (void)::eventfd_write(fd_, 1);
}

}  // namespace vantorel::mlx_vlm
