// vantorel: the command-line client. One request per run over the daemon's socket; see
// `vantorel --help` (cli_requests.hpp) for the command line and cli_locations.hpp for how the
// socket is found.
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/cli/cli_locations.hpp"
#include "vantorel/cli/cli_requests.hpp"
#include "vantorel/cli/reply_deadline.hpp"
#include "vantorel/cli/status_sentence.hpp"
#include "vantorel/cli/timeline_pages.hpp"
#include "vantorel/contract/error_code.hpp"
#include "vantorel/common/atomic_file.hpp"
#include "vantorel/contract/wire_constants.hpp"
#include "vantorel/recall_client/daemon_refusal.hpp"
#include "vantorel/recall_client/line_transport.hpp"

namespace {

namespace cli = vantorel::cli;
namespace transport = vantorel::recall_client::UnixLineTransport;

constexpr int kFailed = 1;
constexpr int kUnusable = 2;
// A request the daemon answers once its work is done: a history clearing deletes its range first,
// which over a long history takes minutes, and a language model's turn (an ask, a chat turn, a
// summary) takes as long as the model's calls, which the daemon bounds one by one.
constexpr double kUntilDoneTimeoutSeconds = 1800;
// An API key is one line; a longer one is not read.
constexpr std::size_t kMaxSecretBytes = 16'384;

int fail(const std::string& text, int status = kFailed) {
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    return status;
}

// The first line of standard input; nothing when the input ends before giving one (no input at
// all, which must not read as the blank key that removes the stored one) or the line is longer
// than a key.
std::optional<std::string> readSecretLine() {
    std::string line;
    // Room for the longest key at once, so a growing buffer leaves no copy of it behind.
    line.reserve(kMaxSecretBytes);
    int c = std::getchar();
    if (c == EOF) return std::nullopt;
    for (; c != EOF && c != '\n'; c = std::getchar()) {
        if (line.size() == kMaxSecretBytes) {
            sodium_memzero(line.data(), line.size());
            return std::nullopt;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void wipe(std::string& line) {
    if (!line.empty()) sodium_memzero(line.data(), line.size());
}

// A failed exchange as the user is told of it: when nothing listens on the socket, with where the
// client looked and what to do about it; when the daemon hung up before its reply (it stopped
// with the request in hand), saying so.
std::string exchangeFailure(const vantorel::recall_client::ClientError& error, const cli::ResolvedLocations& where) {
    using Step = vantorel::recall_client::DaemonClientError::Step;
    const auto* daemon = error.daemon();
    const bool lostConnection =
        daemon != nullptr && daemon->kind() == vantorel::recall_client::DaemonClientError::Kind::connection;
    if (lostConnection && daemon->step() == Step::connecting) {
        return error.description() + "; nothing answers on " + where.locations.socketPath + " (" + where.socketSource +
               "): start the Vantorel application, or name the socket of a running vantoreld with VANTOREL_SOCKET";
    }
    if (lostConnection && daemon->step() == Step::awaitingReply) {
        return "vantoreld went away before it answered: it stopped, or was stopped, with the request in hand, so "
               "whether the request was carried out is not known (" +
               daemon->text() + ")";
    }
    return error.description();
}

int writeRawReply(const cli::CliRequest& request, const cli::ResolvedLocations& where, double replySeconds) {
    // The command-line client has no quit that would end its exchange.
    vantorel::recall_client::ExchangesInFlight alone;
    auto payload = transport::exchangeArtifact(alone, where.locations.socketPath, request.line, replySeconds);
    if (!payload) return fail(exchangeFailure(payload.error(), where));
    // Vault bytes: readable by this user alone, and never a half-written file. A bare file name
    // is one in the current folder.
    std::error_code error;
    const auto target = std::filesystem::absolute(*request.outputFile, error);
    if (error) return fail("cannot find the folder of " + request.outputFile->string() + ": " + error.message());
    auto written = vantorel::common::write_file_atomically(target, payload->bytes.span(), 0600);
    if (!written) return fail(written.error().text());
    return 0;
}

// Whether what was written to standard output reached it: the stream holds it until it is
// flushed, so a full disk or a closed pipe shows only then.
int printed() {
    std::cout.flush();
    return std::cout.good() ? 0 : fail("cannot write the reply to standard output");
}

// What to do when a listing is longer than one reply the client reads: the timeline can be
// asked for from a later time on. Empty for the other requests.
std::string adviceForALongReply(const cli::CliRequest& request) {
    if (request.type != "timeline_list" && request.type != "timeline_since") return {};
    return "; there are more moments than one reply can carry: ask for those from a later time on, with "
           "`vantorel timeline_since since_ms=MS`";
}

// The reply's data, or why there is none: the exchange's failure (`advice` added when the reply
// was longer than the client reads), or the daemon's own error.
std::expected<nlohmann::json, cli::PageFailure> exchangeForData(const std::string& line, double timeout,
                                                                const cli::ResolvedLocations& where,
                                                                const std::string& advice = {}) {
    vantorel::recall_client::ExchangesInFlight alone;
    const auto reply = transport::exchange(alone, where.locations.socketPath, line, timeout,
                                           vantorel::contract::kMaxListReplyLineBytes);
    if (!reply) {
        const auto* daemon = reply.error().daemon();
        const bool tooLong =
            daemon != nullptr && daemon->kind() == vantorel::recall_client::DaemonClientError::Kind::replyTooLong;
        return std::unexpected(
            cli::PageFailure{exchangeFailure(reply.error(), where) + (tooLong ? advice : std::string()), tooLong});
    }
    auto envelope = nlohmann::json::parse(*reply, nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object()) {
        return std::unexpected(cli::PageFailure{"the daemon's reply is not JSON"});
    }
    if (envelope.value("ok", false) != true) {
        const auto error = envelope.find("error");
        if (error == envelope.end() || !error->is_string()) return std::unexpected(cli::PageFailure{"request failed"});
        auto text = error->get<std::string>();
        const bool tooLong = vantorel::recall_client::errorCodeAt(envelope, "error_code") ==
                             vantorel::contract::ErrorCode::TimelineTooLong;
        return std::unexpected(cli::PageFailure{std::move(text), tooLong});
    }
    const auto data = envelope.find("data");
    return data != envelope.end() ? std::move(*data) : nlohmann::json();
}

// The whole timeline as one JSON array, written as the generic form writes a reply's data, one
// moment at a time as the pages come.
int printWholeTimeline(const cli::CliRequest& request, const cli::ResolvedLocations& where, double replySeconds) {
    const auto asked = nlohmann::json::parse(request.line);
    cli::TimelineListing listing;
    listing.withoutText = asked.value("without_text", false);
    if (asked.contains("before_ms")) {
        listing.before = cli::TimelinePlace{asked["before_ms"].get<std::int64_t>(), asked.value("before_id", "")};
    }
    bool first = true;
    const auto take = [&first](const nlohmann::json& moment) {
        std::string text = moment.dump(2);
        std::string indented = "  ";
        for (const char c : text) {
            indented += c;
            if (c == '\n') indented += "  ";
        }
        std::cout << (first ? "[\n" : ",\n") << indented;
        first = false;
        return std::cout.good();
    };
    const auto listed = cli::listWholeTimeline(
        listing,
        [&where, replySeconds](const nlohmann::json& page) {
            return exchangeForData(page.dump() + "\n", replySeconds, where);
        },
        take);
    if (!listed) {
        std::cout.flush();
        return fail(listed.error());
    }
    std::cout << (first ? "[]\n" : "\n]\n");
    return printed();
}

int printReply(const cli::CliRequest& request, const cli::ResolvedLocations& where, double replySeconds) {
    // Any request may be a listing, whose reply is the longest.
    const double timeout = request.wait == cli::ReplyWait::untilDone ? kUntilDoneTimeoutSeconds : replySeconds;
    const auto data = exchangeForData(request.line, timeout, where, adviceForALongReply(request));
    if (!data) return fail(data.error().text);
    if (request.type == "status" && !request.asJson) {
        std::cout << cli::statusSentence(*data) << "\n";
        return printed();
    }
    std::cout << data->dump(2) << "\n";
    return printed();
}

// Where this program's file is: the link the kernel keeps to it, else the name it was started by.
std::filesystem::path thisProgram(const char* startedAs) {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return program;
    return std::filesystem::absolute(startedAs, error);
}

}  // namespace

int main(int argc, char** argv) {
    const auto environment = vantorel::common::Environment::of_this_process();
    if (sodium_init() < 0) return fail("libsodium did not start");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto action = cli::parseCommandLine(arguments, readSecretLine);
    if (!action) return fail(action.error(), kUnusable);
    const auto resolved = cli::resolveLocations(environment);
    if (action->kind == cli::CliAction::Kind::help) {
        if (!action->topic.empty()) {
            std::cout << cli::requestHelpText(action->topic);
        } else {
            std::cout << cli::helpText(resolved, cli::installationOf(thisProgram(argv[0]), environment), environment);
        }
        return printed();
    }
    auto& request = action->request;
    if (request.reply == cli::ReplyShape::stream) {
        wipe(request.line);
        return fail("chat_stream answers with a stream of events for the application; use chat_send for one reply",
                    kUnusable);
    }
    const bool wholeTimeline =
        request.type == "timeline_list" && !nlohmann::json::parse(request.line).contains("limit");
    const double replySeconds = cli::ordinaryReplySeconds(environment);
    const int status = request.reply == cli::ReplyShape::rawBytes ? writeRawReply(request, resolved, replySeconds)
                       : wholeTimeline                            ? printWholeTimeline(request, resolved, replySeconds)
                                                                  : printReply(request, resolved, replySeconds);
    wipe(request.line);
    return status;
}
