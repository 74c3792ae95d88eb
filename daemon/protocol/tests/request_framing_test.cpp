#include "vantorel/protocol/request_framing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/protocol/request_decoder.hpp"

namespace vantorel::protocol {
namespace {

// Feeds the chunks one by one and collects what the framer hands out, the last line included.
std::vector<std::string> frame(const std::vector<std::string>& chunks,
                               std::size_t max_line_bytes = kMaxRequestLineBytes) {
    RequestLineFramer framer(max_line_bytes);
    std::vector<std::string> out;
    const auto collect = [&out](std::optional<FramedLine> line) {
        if (!line) return false;
        switch (line->kind) {
            case FramedLine::Kind::Line:
                out.emplace_back(line->text.view());
                break;
            case FramedLine::Kind::InvalidUtf8:
                out.emplace_back("<invalid utf-8>");
                break;
            case FramedLine::Kind::TooLong:
                out.emplace_back("<too long>");
                break;
            case FramedLine::Kind::OverBudget:
                out.emplace_back("<over budget>");
                break;
        }
        return true;
    };
    for (const std::string& chunk : chunks) {
        framer.append(chunk);
        while (collect(framer.next_line())) {}
    }
    collect(framer.finish());
    return out;
}

TEST(RequestLineFramer, SplitsLinesAsTheyArrive) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(frame({"{\"type\":\"ping\"}\n{\"type\":", "\"status\"}\r\n"}),
              (Lines{"{\"type\":\"ping\"}", "{\"type\":\"status\"}"}));
    EXPECT_EQ(frame({"a\r", "\nb"}), (Lines{"a", "b"}));
    // Only one carriage return goes with the line feed; an empty line is still a line.
    EXPECT_EQ(frame({"a\r\r\n\n"}), (Lines{"a\r", ""}));
    EXPECT_EQ(frame({""}), Lines{});
    EXPECT_EQ(frame({"caf\xC3", "\xA9\n"}), Lines{"caf\xC3\xA9"});
}

TEST(RequestLineFramer, StopsAtALineThatCannotBeRead) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(frame({"ok\n\xC3(\nnever\n"}), (Lines{"ok", "<invalid utf-8>"}));
    EXPECT_EQ(frame({"\xED\xA0\x80"}), Lines{"<invalid utf-8>"});
    EXPECT_EQ(frame({"12345678\n123456789\n"}, 8), (Lines{"12345678", "<too long>"}));
    // Found while the line still has no end.
    EXPECT_EQ(frame({"12345", "6789", "\n"}, 8), Lines{"<too long>"});
}

TEST(RequestLineFramer, LineEndingsDoNotChangeTheRequest) {
    const auto first_line = [](std::string bytes) {
        RequestLineFramer framer;
        framer.append(bytes);
        auto line = framer.next_line();
        EXPECT_TRUE(line && line->kind == FramedLine::Kind::Line);
        return decode_request_line(line->text.view());
    };
    auto crlf = first_line("{\"type\":\"moment_at\",\"at_ms\":5}\r\n");
    auto lf = first_line("{\"type\":\"moment_at\",\"at_ms\":5}\n");
    ASSERT_TRUE(crlf.has_value());
    ASSERT_TRUE(lf.has_value());
    EXPECT_EQ(*crlf, *lf);
}

TEST(RequestLineFramer, GivesBackTheBufferALongLineGrew) {
    RequestLineFramer framer;
    const std::string long_line(4 * 1024 * 1024, 'x');
    framer.append(long_line);
    EXPECT_FALSE(framer.next_line());
    framer.append("\n{\"type\":");
    auto line = framer.next_line();
    ASSERT_TRUE(line && line->kind == FramedLine::Kind::Line);
    EXPECT_EQ(line->text.size(), long_line.size());
    EXPECT_LE(framer.buffered_capacity(), kKeptBufferBytes);
    // The partial line that followed is kept whole.
    framer.append("\"ping\"}\n");
    auto next = framer.next_line();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text.view(), R"({"type":"ping"})");
}

TEST(RequestLineFramer, LongLinesShareOneBudgetThatShortLinesNeverDrawOn) {
    RequestLineBudget budget(14 * 1024 * 1024);
    const std::string long_part(2 * 1024 * 1024, 'x');
    RequestLineFramer first(kMaxRequestLineBytes, &budget);
    first.append(long_part);
    EXPECT_FALSE(first.next_line());
    EXPECT_GE(budget.in_use(), 3 * long_part.size());

    // A second long line does not fit beside the first and is refused as it grows; short
    // lines are read all the same.
    RequestLineFramer second(kMaxRequestLineBytes, &budget);
    second.append(long_part + std::string(1024 * 1024, 'x'));
    auto refused = second.next_line();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, FramedLine::Kind::OverBudget);
    EXPECT_FALSE(second.next_line());
    RequestLineFramer short_lines(kMaxRequestLineBytes, &budget);
    short_lines.append(std::string(kKeptBufferBytes / 2, 'y') + "\n");
    auto short_line = short_lines.next_line();
    ASSERT_TRUE(short_line);
    EXPECT_EQ(short_line->kind, FramedLine::Kind::Line);

    // The finished line carries its share until it is dropped; then the budget is whole again.
    first.append("\n");
    auto line = first.next_line();
    ASSERT_TRUE(line && line->kind == FramedLine::Kind::Line);
    EXPECT_EQ(line->share.bytes(), budget.in_use());
    EXPECT_GT(budget.in_use(), 0u);
    line.reset();
    EXPECT_EQ(budget.in_use(), 0u);
    RequestLineFramer third(kMaxRequestLineBytes, &budget);
    third.append(long_part + "\n");
    auto accepted = third.next_line();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->kind, FramedLine::Kind::Line);
}

}  // namespace
}  // namespace vantorel::protocol
