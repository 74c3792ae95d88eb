#include "vantorel/daemon/recall/timeline_reply.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/daemon/wire/wire_records.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/record_text.hpp"

namespace vantorel::daemon {
namespace {

constexpr std::size_t kLeanMomentBytes = 512;
// Room kept at the end of a line for what closes it: `],"ok":true}`, or the error.
constexpr std::size_t kClosingBytes = 512;
static_assert(contract::kTimelineTooLongText.size() + 64 < kClosingBytes);

// No moment is written shorter than this: its keys with every value at its shortest (empty texts,
// a one-digit time, true), and the fields that may be left out left out.
std::size_t shortest_moment_bytes() {
    static const std::size_t bytes = [] {
        protocol::Moment shortest;
        shortest.is_favorite = true;
        shortest.still_origin.clear();
        for (auto* text :
             {&shortest.ocr_text, &shortest.transcript_text, &shortest.audio_artifact_id,
              &shortest.accessibility_artifact_id, &shortest.application_name, &shortest.bundle_identifier}) {
            text->emplace();
        }
        shortest.audio_started_at_ms = 0;
        std::string text;
        protocol::append_compact_json(text, shortest);
        return text.size();
    }();
    return bytes;
}

// One page as reply text: its moments, separated by commas.
struct EncodedPage {
    std::string text;
    std::optional<store::TimelineKey> last;
    std::uint64_t count = 0;
    bool complete = false;
};

// `room` is the text of the page before, whose allocation the page's text reuses.
store::StoreResult<EncodedPage> encoded_page(store::Vault& vault, const store::TimelineQuery& query,
                                             const std::optional<store::TimelineKey>& after, std::uint64_t limit,
                                             std::string room) {
    auto moments = vault.moments().timeline_page(query, after, limit);
    if (!moments) return std::unexpected(moments.error());
    EncodedPage page;
    page.text = std::move(room);
    page.text.clear();
    page.complete = moments->size() < limit;
    page.count = moments->size();
    if (!moments->empty()) page.last = store::TimelineKey{moments->back().captured_at_ms, moments->back().id};
    // About what a lean moment takes as text; a page with text grows past it.
    page.text.reserve(moments->size() * kLeanMomentBytes);
    for (const store::Moment& moment : *moments) {
        if (!page.text.empty()) page.text += ',';
        protocol::append_compact_json(page.text, moment);
    }
    return page;
}

// The first page, after finding where a windowed listing starts.
store::StoreResult<EncodedPage> first_page(store::Vault& vault, const store::TimelineQuery& query,
                                           std::uint64_t limit) {
    auto start = vault.moments().timeline_window_start(query);
    if (!start) return std::unexpected(start.error());
    return encoded_page(vault, query, *start, limit, std::string());
}

// The end of a line whose first pages were sent: a failed reply, which the client never takes for
// a whole list.
std::string failed_ending(std::string_view error, contract::ErrorCode code) {
    std::string line = "],\"ok\":false";
    protocol::append_failure_members(line, error, code);
    line += "}\n";
    return line;
}

store::MomentText moment_text(bool without_text) {
    return without_text ? store::MomentText::LeftOut : store::MomentText::Included;
}

}  // namespace

store::TimelineQuery timeline_query(protocol::Request::TimelineList request) {
    std::optional<store::TimelineKey> before;
    if (request.before_ms) before = store::TimelineKey{*request.before_ms, std::move(request.before_id).value_or("")};
    return {.before = std::move(before), .newest = request.limit, .text = moment_text(request.without_text)};
}

store::TimelineQuery timeline_query(const protocol::Request::TimelineSince& request) {
    return {.since_ms = request.since_ms, .newest = request.limit, .text = moment_text(request.without_text)};
}

asio::awaitable<Written> write_timeline_response(ControlSocket& socket, AsyncVault& vault, store::TimelineQuery query,
                                                 std::size_t max_line_bytes) {
    // Counted first when the listing may hold more moments than fit: at a year of recording the
    // count takes milliseconds where the pages would take minutes.
    const std::uint64_t most_that_fit = max_line_bytes / shortest_moment_bytes();
    if (query.newest.value_or(UINT64_MAX) > most_that_fit) {
        auto counted = co_await vault.read([query, at_most = most_that_fit + 1](store::Vault& vault) {
            return vault.moments().timeline_count(query, at_most);
        });
        if (!counted)
            co_return co_await write_json_response(socket, protocol::Response::failure(counted.error().text()));
        if (*counted > most_that_fit)
            co_return co_await write_json_response(
                socket,
                protocol::Response::failure(contract::kTimelineTooLongText, contract::ErrorCode::TimelineTooLong));
    }
    std::optional<store::TimelineKey> after;
    // A window's moments are counted off as they are sent, so moments stored meanwhile cannot
    // make its reply longer than asked.
    std::uint64_t remaining = query.newest.value_or(UINT64_MAX);
    std::uint64_t sent = 0;
    // The page text and the line keep their allocations from page to page.
    std::string room;
    std::string line;
    std::size_t line_bytes = 0;  // of the line written so far
    for (bool opened = false;; opened = true) {
        const std::uint64_t limit = std::min(remaining, kTimelinePageMoments);
        auto job = [query, after, limit, opened, room = std::move(room)](store::Vault& vault) mutable {
            return opened ? encoded_page(vault, query, after, limit, std::move(room)) : first_page(vault, query, limit);
        };
        auto page = co_await vault.read(std::move(job));
        if (!page && !opened)
            co_return co_await write_json_response(socket, protocol::Response::failure(page.error().text()));
        line.clear();
        if (!page) {
            line = failed_ending(page.error().text(), contract::ErrorCode::Failed);
            co_return co_await write_text(socket, line);
        }
        if (!opened) {
            line = "{\"protocol_version\":";
            protocol::append_json_integer(line, static_cast<std::uint64_t>(contract::kProtocolVersion));
            line += ",\"data\":[";
        }
        if (sent > 0 && page->count > 0) line += ',';
        line += page->text;
        room = std::move(page->text);
        if (line_bytes + line.size() + kClosingBytes > max_line_bytes) {
            if (!opened) {
                co_return co_await write_json_response(
                    socket,
                    protocol::Response::failure(contract::kTimelineTooLongText, contract::ErrorCode::TimelineTooLong));
            }
            line = failed_ending(contract::kTimelineTooLongText, contract::ErrorCode::TimelineTooLong);
            co_return co_await write_text(socket, line);
        }
        line_bytes += line.size();
        sent += page->count;
        remaining -= page->count;
        const bool complete = page->complete || remaining == 0;
        if (complete) line += "],\"ok\":true}\n";
        if (page->last) after = std::move(page->last);
        auto written = co_await write_text(socket, line);
        if (!written || complete) co_return written;
    }
}

}  // namespace vantorel::daemon
