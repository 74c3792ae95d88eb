#include "vantorel/recall_client/daemon_refusal.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "vantorel/common/daemon_refusal_texts.hpp"

namespace vantorel::recall_client {
namespace {

struct Refusal {
    std::string_view text;
    DaemonRefusalKind kind;
};

constexpr std::array kRefusals = {
    Refusal{common::kNotConfiguredText, DaemonRefusalKind::notConfigured},
};

}  // namespace

DaemonRefusal daemonRefusal(std::string text) {
    const auto* found = std::ranges::find(kRefusals, std::string_view(text), &Refusal::text);
    const DaemonRefusalKind kind = found == kRefusals.end() ? DaemonRefusalKind::other : found->kind;
    return {kind, std::move(text)};
}

}  // namespace vantorel::recall_client
