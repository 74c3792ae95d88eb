// Reads standard input line by line for the read loop: the line feed is not part of a line, a
// last line without one still counts, and a line longer than the bound is skipped whole and
// reported as such. Threading: one owner.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vantorel::mlx_vlm {

class LineReader {
public:
    struct Line {
        std::string text;
        // The line was longer than the bound; `text` is empty.
        bool too_long = false;
    };

    LineReader(int fd, std::size_t max_line_bytes) : fd_(fd), max_line_bytes_(max_line_bytes) {}

    // The next line; nothing at the end of input.
    std::optional<Line> next();

private:
    int fd_;
    std::size_t max_line_bytes_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool skipping_ = false;
    bool at_end_ = false;
};

}  // namespace vantorel::mlx_vlm
