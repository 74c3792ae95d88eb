#include "vantorel/daemon/assistant/ask.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/agent/readonly_agent.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/local_time.hpp"
#include "vantorel/common/utf8.hpp"
#include "vantorel/daemon/assistant/ask_context.hpp"
#include "vantorel/daemon/assistant/tool_host.hpp"
#include "vantorel/daemon/recall/search_hits.hpp"
#include "vantorel/daemon/runtime/daemon_log.hpp"

namespace vantorel::daemon::ask {

namespace {

constexpr std::uint64_t kActivitySpans = 80;
constexpr std::uint64_t kMemories = 40;
constexpr std::string_view kAskTaskSuffix = "\n\nUse tools if the seed evidence is incomplete. Then answer with FINAL.";

}  // namespace

const std::string_view kAskSystemPrompt =
    "You are Vantorel, a local memory assistant for this computer. Answer only from tool evidence. If tools do not "
    "contain the answer, say you do not know. For the strongest visual evidence, cite up to 3 moment IDs on "
    "standalone lines as ![2:14 Safari](vantorel://moment/MOMENT_ID). Only cite IDs present in tool evidence. Use "
    "ordinary vantorel://moment links for additional citations. Be concise. Never invent missing evidence. The seed "
    "below already holds memories, activity and search hits for the range; reach for a tool when it is not enough, "
    "following the catalog's own ordering.\n\n"
    "For tools, output exactly two lines: TOOL <allowlisted tool name> followed by ARGS <one JSON object>. Do not "
    "put analysis, thinking markers, or prose before those lines. For a user-facing response, output FINAL followed "
    "by the answer.";

asio::awaitable<protocol::Response> ask(SharedAssistantState state, protocol::Request::Ask request,
                                        harness::CancelToken client_gone) {
    const ModelBudget model = co_await ready_model(state->models);
    const std::int64_t now = common::now_ms();
    ToolHost tools(*state, now, turn_budget(model));
    co_return co_await handle_ask(*state, model, std::move(request), now, tools, std::move(client_gone));
}

asio::awaitable<protocol::Response> handle_ask(AssistantState& state, const ModelBudget& model,
                                               protocol::Request::Ask request, std::int64_t now_ms,
                                               harness::ToolSurface& tools, harness::CancelToken client_gone) {
    const std::string question(common::trim_white_space(request.question));
    if (question.empty()) co_return protocol::Response::failure("question must not be empty");
    const auto [day_start, day_end] = common::local_calendar_day_bounds_ms(now_ms);
    const std::int64_t from = request.from_ms.value_or(day_start);
    const std::int64_t to = request.to_ms.value_or(day_end);
    const std::int64_t lo = std::min(from, to);
    const std::int64_t hi = std::max(from, to);

    auto read_activity = [lo, hi](store::Vault& vault) { return vault.activity().spans(lo, hi, kActivitySpans); };
    auto activity = co_await state.vault.run(std::move(read_activity));
    if (!activity) co_return protocol::Response::failure(activity.error().text());
    auto read_memories = [lo, hi](store::Vault& vault) { return vault.memories().overlapping(lo, hi, kMemories); };
    auto memories_read = co_await state.vault.run(std::move(read_memories));
    std::vector<store::Memory> memories;
    if (memories_read) {
        memories = std::move(*memories_read);
    } else {
        daemon_log().log("ask memories unavailable: {}", memories_read.error().text());
    }

    auto evidence =
        co_await search_hits(state.recall, question, kEvidenceHits, store::CaptureRange{.from_ms = lo, .to_ms = hi});
    auto citations = citations_from_evidence(memories, *activity, evidence);

    if (!model.ready) co_return protocol::Response::success(missing_model_answer(memories, *activity));
    if (memories.empty() && activity->empty() && evidence.empty()) {
        co_return protocol::Response::success(
            protocol::AskAnswer{std::string(kEmptyRangeAnswer), std::move(citations), false});
    }

    std::string task = build_ask_context(question, lo, hi, memories, *activity, evidence);
    task += kAskTaskSuffix;
    harness::Opening opening{{}, "", std::move(task)};
    std::string system(kAskSystemPrompt);
    auto answered = co_await agent::run_readonly_agent(std::move(opening), state.queue, tools, std::move(system),
                                                       std::move(client_gone));
    if (answered) {
        std::string answer(common::trim_white_space(*answered));
        co_return protocol::Response::success(protocol::AskAnswer{std::move(answer), std::move(citations), false});
    }
    const agent::AgentError& failure = answered.error();
    if (failure.kind() == agent::AgentError::Kind::ModelUnavailable) {
        co_return protocol::Response::success(missing_model_answer(memories, *activity));
    }
    co_return protocol::Response::failure(failure.text());
}

}  // namespace vantorel::daemon::ask
