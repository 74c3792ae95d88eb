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
    for (store::Moment& moment : *moments) {
        if (!page.text.empty()) page.text += ',';
        protocol::append_compact_json(page.text, to_wire(std::move(moment)));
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

asio::awaitable<Written> write_timeline_response(ControlSocket& socket, AsyncVault& vault, store::TimelineQuery query) {
    std::optional<store::TimelineKey> after;
    // A window's moments are counted off as they are sent, so moments stored meanwhile cannot
    // make its reply longer than asked.
    std::uint64_t remaining = query.newest.value_or(UINT64_MAX);
    std::uint64_t sent = 0;
    // The page text and the line keep their allocations from page to page.
    std::string room;
    std::string line;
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
            line = "],\"ok\":false,\"error\":";
            protocol::append_json_string(line, page.error().text());
            line += "}\n";
            co_return co_await write_text(socket, line);
        }
        if (!opened) {
            line = "{\"protocol_version\":";
            protocol::append_json_integer(line, static_cast<std::uint64_t>(protocol::kProtocolVersion));
            line += ",\"data\":[";
        }
        if (sent > 0 && page->count > 0) line += ',';
        line += page->text;
        room = std::move(page->text);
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
