#include "tool_ranges.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/recall/evidence_readers.hpp"
#include "vantorel/daemon/recall/recall_handlers.hpp"

namespace vantorel::daemon {
namespace {

using protocol::JsonValue;

const JsonValue* member(const JsonValue& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::int64_t> time_argument(const JsonValue& args, std::string_view key) {
    const JsonValue* value = member(args, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto unsigned_value = value->get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

std::uint64_t limit_argument(const JsonValue& args, LimitRule rule) {
    const JsonValue* value = member(args, "limit");
    if (value == nullptr) return rule.fallback;
    if (value->is_number_unsigned()) return clamp_limit(value->get<std::uint64_t>(), rule.most);
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return clamp_limit(static_cast<std::uint64_t>(value->get<std::int64_t>()), rule.most);
    }
    return rule.fallback;
}

std::optional<std::string> text_argument(const JsonValue& args, std::string_view key) {
    const JsonValue* value = member(args, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(common::trim_white_space(value->get_ref<const std::string&>()));
}

std::string clock_phrase(std::int64_t now_ms) {
    return fmt::format("now_ms={} ({}).", now_ms, format_local_datetime(now_ms));
}

AssistantResult<Coverage> check_range(store::ReadOnlyVault& vault, std::int64_t from_ms, std::int64_t to_ms,
                                      std::int64_t now_ms) {
    auto bounds = vault.moment_time_bounds();
    if (!bounds) return common::failure(AssistantErrorKind::Store, bounds.error().text());
    if (!*bounds) {
        return common::failure(AssistantErrorKind::OutsideHistory,
                               fmt::format("the vault holds no captures at all yet. {}", clock_phrase(now_ms)));
    }
    const auto [first, last] = **bounds;
    if (to_ms < first || from_ms > last) {
        return common::failure(
            AssistantErrorKind::OutsideHistory,
            fmt::format("the requested window {} is outside the recorded history. The vault covers {} (from_ms={}, "
                        "to_ms={}). {} "
                        "Call get_now and copy a range out of its reply instead of computing one.",
                        describe_span(from_ms, to_ms), describe_span(first, last), first, last, clock_phrase(now_ms)));
    }
    return Coverage{first, last};
}

AssistantResult<ToolRange> range_arguments(store::ReadOnlyVault& vault, const JsonValue& args, LimitRule rule,
                                           std::int64_t now_ms) {
    const auto from_ms = time_argument(args, "from_ms");
    if (!from_ms) {
        return common::failure(AssistantErrorKind::InvalidArguments,
                               "from_ms is required (Unix milliseconds; call get_now for one)");
    }
    const auto to_ms = time_argument(args, "to_ms");
    if (!to_ms) {
        return common::failure(AssistantErrorKind::InvalidArguments,
                               "to_ms is required (Unix milliseconds; call get_now for one)");
    }
    const auto [from, to] = std::minmax(*from_ms, *to_ms);
    ToolRange range{.from_ms = from, .to_ms = to, .limit = limit_argument(args, rule), .coverage = {}};
    auto coverage = check_range(vault, from, to, now_ms);
    if (!coverage) return std::unexpected(std::move(coverage.error()));
    range.coverage = *coverage;
    return range;
}

std::string nothing_found(std::string_view kind, const ToolRange& range, std::int64_t now_ms) {
    return fmt::format("[] // no {} between {}. The vault covers {}. {}", kind,
                       describe_span(range.from_ms, range.to_ms),
                       describe_span(range.coverage.first, range.coverage.second), clock_phrase(now_ms));
}

}  // namespace vantorel::daemon
