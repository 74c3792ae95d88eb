#include "vantorel/daemon/recall/timeline_reply.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/daemon/recall/wire_records.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/record_text.hpp"

namespace vantorel::daemon {
namespace {

// One page as reply text: its moments, separated by commas.
struct EncodedPage {
    std::string text;
    std::optional<store::TimelineKey> last;
    std::uint64_t count = 0;
    bool complete = false;
};

store::StoreResult<EncodedPage> encoded_page(store::Vault& vault, const store::TimelineQuery& query,
                                             const std::optional<store::TimelineKey>& after, std::uint64_t limit) {
    auto moments = vault.moments().timeline_page(query, after, limit);
    if (!moments) return std::unexpected(moments.error());
    EncodedPage page;
    page.complete = moments->size() < limit;
    for (const store::Moment& moment : *moments) {
        if (!page.text.empty()) page.text += ',';
        protocol::append_compact_json(page.text, to_wire(moment));
    }
    page.count = moments->size();
    if (!moments->empty()) page.last = store::TimelineKey{moments->back().captured_at_ms, moments->back().id};
    return page;
}

// The first page, after finding where a windowed listing starts.
store::StoreResult<EncodedPage> first_page(store::Vault& vault, const store::TimelineQuery& query,
                                           std::uint64_t limit) {
    auto start = vault.moments().timeline_window_start(query);
    if (!start) return std::unexpected(start.error());
    return encoded_page(vault, query, *start, limit);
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

asio::awaitable<Written> write_timeline_response(ControlSocket& socket, AppState& state, store::TimelineQuery query) {
    std::optional<store::TimelineKey> after;
    // A window's moments are counted off as they are sent, so moments stored meanwhile cannot
    // make its reply longer than asked.
    std::uint64_t remaining = query.newest.value_or(UINT64_MAX);
    std::uint64_t sent = 0;
    for (bool opened = false;; opened = true) {
        const std::uint64_t limit = std::min(remaining, kTimelinePageMoments);
        auto job = [query, after, limit, opened](store::Vault& vault) {
            return opened ? encoded_page(vault, query, after, limit) : first_page(vault, query, limit);
        };
        auto page = co_await state.vault.read(std::move(job));
        if (!page && !opened)
            co_return co_await write_json_response(socket, protocol::Response::failure(page.error().text()));
        std::string line;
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
        page->text = std::string();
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
