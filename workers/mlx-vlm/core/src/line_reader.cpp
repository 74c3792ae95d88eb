#include "vantorel/mlx_vlm/line_reader.hpp"

#include <cerrno>

#include <unistd.h>

namespace vantorel::mlx_vlm {

std::optional<LineReader::Line> LineReader::next() {
    for (;;) {
        if (const auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
            Line line;
            line.too_long = skipping_ || newline > max_line_bytes_;
            if (!line.too_long) line.text = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            scanned_ = 0;
            skipping_ = false;
            return line;
        }
        if (buffer_.size() > max_line_bytes_) {
            // Past the bound nothing of the line is kept; only its end is looked for.
            skipping_ = true;
            buffer_.clear();
        }
        scanned_ = buffer_.size();
        if (at_end_) {
            if (buffer_.empty() && !skipping_) return std::nullopt;
            Line last{skipping_ ? std::string() : std::move(buffer_), skipping_};
            buffer_.clear();
            skipping_ = false;
            return last;
        }
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            at_end_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace vantorel::mlx_vlm
