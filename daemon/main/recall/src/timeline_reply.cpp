#include "vantorel/daemon/recall/timeline_reply.hpp"

#include <optional>
#include <string>
#include <utility>

#include "vantorel/daemon/recall/wire_records.hpp"
#include "vantorel/protocol/json_text.hpp"
#include "vantorel/protocol/record_text.hpp"

namespace vantorel::daemon {
namespace {

// One page as reply text: its moments, each after a comma unless it opens the list.
struct EncodedPage {
    std::string text;
    std::optional<store::TimelineKey> last;
    bool complete = false;
};

store::StoreResult<EncodedPage> encoded_page(store::Vault& vault, const store::TimelineQuery& query,
                                             const std::optional<store::TimelineKey>& after) {
    auto moments = vault.moments().timeline_page(query, after, kTimelinePageMoments);
    if (!moments) return std::unexpected(moments.error());
    EncodedPage page;
    page.complete = moments->size() < kTimelinePageMoments;
    bool first = !after;
    for (const store::Moment& moment : *moments) {
        if (!first) page.text += ',';
        first = false;
        protocol::append_compact_json(page.text, to_wire(moment));
    }
    if (!moments->empty()) page.last = store::TimelineKey{moments->back().captured_at_ms, moments->back().id};
    return page;
}

}  // namespace

asio::awaitable<Written> write_timeline_response(ControlSocket& socket, AppState& state, store::TimelineQuery query) {
    std::optional<store::TimelineKey> after;
    for (bool opened = false;; opened = true) {
        auto job = [query, after](store::Vault& vault) { return encoded_page(vault, query, after); };
        auto page = co_await state.vault.read(std::move(job));
        if (!page && !opened) co_return co_await write_json_response(socket, protocol::Response::failure(page.error().text()));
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
        line += page->text;
        page->text = std::string();
        const bool complete = page->complete;
        if (complete) line += "],\"ok\":true}\n";
        if (page->last) after = std::move(page->last);
        auto written = co_await write_text(socket, line);
        if (!written || complete) co_return written;
    }
}

}  // namespace vantorel::daemon
