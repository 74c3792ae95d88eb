#include "vantorel/shim/event_writer.hpp"

#include <cerrno>
#include <string_view>

namespace vantorel::shim {
namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void EventWriter::send(const Event& event) {
  std::lock_guard guard(lock_);
  const auto line = encode_event(event);
  if (!line) return;
  write_all(fd_, *line);
  write_all(fd_, "\n");
}

}  // namespace vantorel::shim
