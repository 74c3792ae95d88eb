#include "vantorel/cli/cli_requests.hpp"

#include <sodium.h>

#include <charconv>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "vantorel/common/exclusion_rules.hpp"

namespace vantorel::cli {
namespace {

// The line keeps the order the fields were given in, "type" first.
using Json = nlohmann::ordered_json;
using K = FieldKind;
constexpr auto req = Presence::required;
constexpr auto opt = Presence::optional;
constexpr const char* kScopes = "last_hour|today|all";
constexpr const char* kProviders = "ollama|openai_compatible|mlx_local";
constexpr auto untilDone = ReplyWait::untilDone;

std::vector<FieldSpec> settingsUpdateFields() {
    std::vector<FieldSpec> fields{{"record_audio", K::boolean, opt},
                                  {"ui_language", K::text, opt},
                                  {"summary_language", K::text, opt},
                                  {"storage_limit_bytes", K::count, opt}};
    for (const auto kind : common::kExclusionKinds)
        fields.push_back({common::stored_key(kind).data(), K::textList, opt});
    fields.insert(fields.end(), {{"llm_provider", K::text, opt, kProviders},
                                 {"llm_base_url", K::text, opt},
                                 {"llm_model", K::text, opt},
                                 {"llm_api_key", K::secret, opt},
                                 {"model_download_endpoint", K::text, opt}});
    return fields;
}

std::vector<RequestSpec> makeCatalogue() {
    return {
        {"ping", {}, ReplyShape::envelope, "is the daemon there"},
        {"status", {}, ReplyShape::envelope, "recording state, build, pauses"},
        {"record_start", {}, ReplyShape::envelope, "start recording"},
        {"record_stop", {{"reason", K::text, opt}}, ReplyShape::envelope, "stop recording"},
        {"capture_set_paused",
         {{"paused", K::boolean, req}, {"reason", K::text, opt}},
         ReplyShape::envelope,
         "pause or resume capture for a reason"},
        {"sessions_list", {}, ReplyShape::envelope, "recording sessions"},
        {"timeline_list", {}, ReplyShape::envelope, "every moment"},
        {"timeline_since", {{"since_ms", K::time, req}}, ReplyShape::envelope, "moments from a time on"},
        {"moments_list", {{"session_id", K::text, req}}, ReplyShape::envelope, "the moments of a session"},
        {"recall_window",
         {{"session_id", K::text, req}, {"center_ms", K::time, req}, {"limit", K::count, req}},
         ReplyShape::envelope,
         "moments around a time"},
        {"read_artifact", {{"artifact_id", K::text, req}}, ReplyShape::rawBytes, "a stored still or audio file"},
        {"read_gop_segment", {{"segment_id", K::text, req}}, ReplyShape::rawBytes, "a packed video segment"},
        {"read_gop_frame",
         {{"segment_id", K::text, req}, {"index", K::u16, req}, {"mode", K::text, req, "poster|exact"}},
         ReplyShape::rawBytes,
         "the frames of a segment up to one"},
        {"read_thumbnail",
         {{"moment_id", K::text, req}, {"max_edge", K::u32, opt}},
         ReplyShape::rawBytes,
         "a moment's still as JPEG"},
        {"pack_status", {}, ReplyShape::envelope, "the video packer"},
        {"gop_show", {{"segment_id", K::text, req}}, ReplyShape::envelope, "a packed segment's frames"},
        {"favorite_set",
         {{"moment_id", K::text, req}, {"favorite", K::boolean, req}},
         ReplyShape::envelope,
         "mark a moment"},
        {"search",
         {{"query", K::text, req}, {"limit", K::count, req}, {"from_ms", K::time, opt}, {"to_ms", K::time, opt}},
         ReplyShape::envelope,
         "full-text search"},
        {"moment_get", {{"moment_id", K::text, req}}, ReplyShape::envelope, "one moment in full"},
        {"moment_at", {{"at_ms", K::time, req}}, ReplyShape::envelope, "the moment nearest a time"},
        {"slot_card", {{"at_ms", K::time, req}}, ReplyShape::envelope, "the fact card of a ten-minute slot"},
        {"slot_prompt", {{"at_ms", K::time, req}}, ReplyShape::envelope, "what a slot's summary is asked with"},
        {"slot_summarize", {{"at_ms", K::time, req}}, ReplyShape::envelope, "summarise a slot now", untilDone},
        {"slot_backfill",
         {{"days", K::time, req}},
         ReplyShape::envelope,
         "summarise the slots of past days",
         untilDone},
        {"slot_summary_export", {{"at_ms", K::time, req}}, ReplyShape::envelope, "a slot's summary as Markdown"},
        {"day_summary", {{"day_ms", K::time, req}}, ReplyShape::envelope, "the summary of a day"},
        {"summary_history",
         {{"before_ms", K::time, opt}, {"limit", K::count, opt}},
         ReplyShape::envelope,
         "day summaries, newest first (limit 7)"},
        {"evidence_ocr", {{"moment_id", K::text, req}}, ReplyShape::envelope, "a moment's recognised text"},
        {"evidence_ax",
         {{"moment_id", K::text, req}, {"digest_only", K::boolean, opt}},
         ReplyShape::envelope,
         "a moment's accessibility evidence (digest_only true)"},
        {"activity_spans",
         {{"from_ms", K::time, req}, {"to_ms", K::time, req}, {"limit", K::count, opt}},
         ReplyShape::envelope,
         "what was in front, by span (limit 100)"},
        {"models_status", {}, ReplyShape::envelope, "the model packs and their state"},
        {"jobs_list", {}, ReplyShape::envelope, "recent model jobs"},
        {"job_retry", {{"job_id", K::text, req}}, ReplyShape::envelope, "run a model job again"},
        {"summarize", {{"session_id", K::text, req}}, ReplyShape::envelope, "summarise a session", untilDone},
        {"ask",
         {{"question", K::text, req}, {"from_ms", K::time, opt}, {"to_ms", K::time, opt}},
         ReplyShape::envelope,
         "ask the assistant about your history",
         untilDone},
        {"chat_send",
         {{"conversation_id", K::text, opt}, {"message", K::text, req}},
         ReplyShape::envelope,
         "one chat turn, answered whole",
         untilDone},
        {"chat_stream",
         {{"conversation_id", K::text, opt}, {"message", K::text, req}},
         ReplyShape::stream,
         "the application's streamed chat turn; use chat_send here"},
        {"chat_abort", {{"conversation_id", K::text, req}}, ReplyShape::envelope, "stop a streamed turn"},
        {"chat_list",
         {{"before_ms", K::time, opt}, {"before_id", K::text, opt}},
         ReplyShape::envelope,
         "conversations, newest first (200 a page; the last one's updated_at_ms and id page on)"},
        {"chat_history", {{"conversation_id", K::text, req}}, ReplyShape::envelope, "a conversation's messages"},
        {"chat_delete", {{"conversation_id", K::text, req}}, ReplyShape::envelope, "delete a conversation"},
        {"settings", {}, ReplyShape::envelope, "the daemon's settings"},
        {"update_settings", settingsUpdateFields(), ReplyShape::envelope, "change settings (only the fields given)"},
        {"llm_probe",
         {{"provider", K::text, opt, kProviders}, {"base_url", K::text, opt}},
         ReplyShape::envelope,
         "ask a language-model endpoint what it offers"},
        {"clear_history",
         {{"scope", K::text, req, kScopes}},
         ReplyShape::envelope,
         "delete recorded history",
         untilDone},
        {"memories_list",
         {{"from_ms", K::time, req}, {"to_ms", K::time, req}, {"limit", K::count, opt}},
         ReplyShape::envelope,
         "stored memories (limit 40)"},
        {"download_models",
         {{"pack_id", K::text, opt}, {"pack_ids", K::textList, opt}},
         ReplyShape::envelope,
         "download model packs (none named: every missing one this build can run)"},
        {"pause_model_downloads", {}, ReplyShape::envelope, "pause the downloads"},
        {"resume_model_downloads", {}, ReplyShape::envelope, "resume the downloads"},
        {"cancel_model_downloads", {}, ReplyShape::envelope, "cancel every download"},
        {"cancel_model_download", {{"pack_id", K::text, req}}, ReplyShape::envelope, "cancel one download"},
        {"remove_model", {{"pack_id", K::text, req}}, ReplyShape::envelope, "delete a downloaded pack"},
        {"shutdown", {}, ReplyShape::envelope, "stop the daemon"},
    };
}

const char* kindWord(const FieldSpec& field) {
    switch (field.kind) {
        case K::text:
            return "TEXT";
        case K::time:
            return "MS";
        case K::count:
        case K::u32:
        case K::u16:
            return "N";
        case K::boolean:
            return "BOOL";
        case K::textList:
            return "LIST";
        case K::secret:
            return "-";
    }
    return "TEXT";
}

std::string usageOf(const RequestSpec& spec) {
    std::string line = spec.type;
    for (const auto& field : spec.fields) {
        const std::string value = *field.choices != '\0' ? field.choices : kindWord(field);
        const std::string word = std::string(field.key) + "=" + value;
        line += field.presence == req ? " " + word : " [" + word + "]";
    }
    if (spec.reply == ReplyShape::rawBytes) line += " --output FILE";
    return line;
}

template <typename T>
std::optional<T> wholeNumber(std::string_view text) {
    T value{};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

std::expected<Json, std::string> valueOf(const FieldSpec& field, const std::string& text,
                                         const std::function<std::optional<std::string>()>& readSecret) {
    const auto refused = [&](const std::string& wanted) {
        return std::unexpected(std::string(field.key) + " wants " + wanted + ", not `" + text + "`");
    };
    if (*field.choices != '\0') {
        std::stringstream choices(field.choices);
        for (std::string choice; std::getline(choices, choice, '|');) {
            if (choice == text) return Json(text);
        }
        return refused(std::string("one of ") + field.choices);
    }
    switch (field.kind) {
        case K::text:
            return Json(text);
        case K::time:
            if (auto value = wholeNumber<std::int64_t>(text)) return Json(*value);
            return refused("a whole number of milliseconds since 1970");
        case K::count:
            if (auto value = wholeNumber<std::uint64_t>(text)) return Json(*value);
            return refused("a whole number of 0 or more");
        case K::u32:
            if (auto value = wholeNumber<std::uint32_t>(text)) return Json(*value);
            return refused("a whole number from 0 to 4294967295");
        case K::u16:
            if (auto value = wholeNumber<std::uint16_t>(text)) return Json(*value);
            return refused("a whole number from 0 to 65535");
        case K::boolean:
            if (text == "true" || text == "false") return Json(text == "true");
            return refused("true or false");
        case K::textList: {
            if (!text.empty() && text.front() == '[') {
                auto list = Json::parse(text, nullptr, false);
                const bool texts =
                    !list.is_discarded() && list.is_array() &&
                    std::all_of(list.begin(), list.end(), [](const auto& item) { return item.is_string(); });
                if (!texts) return refused("a JSON array of strings");
                return list;
            }
            Json list = Json::array();
            std::stringstream items(text);
            for (std::string item; std::getline(items, item, ',');) {
                if (!item.empty()) list.push_back(item);
            }
            return list;
        }
        case K::secret: {
            if (text != "-") {
                return std::unexpected(std::string(field.key) + " is read from standard input (write " + field.key +
                                       "=- and give the key on standard input), never from the command line");
            }
            auto secret = readSecret();
            if (!secret) return std::unexpected(std::string("no ") + field.key + " on standard input");
            Json value(*secret);
            if (!secret->empty()) sodium_memzero(secret->data(), secret->size());
            return value;
        }
    }
    return refused("a value");
}

const RequestSpec* findSpec(std::string_view type) {
    for (const auto& spec : requestCatalogue()) {
        if (type == spec.type) return &spec;
    }
    return nullptr;
}

void wipe(Json& request) {
    for (auto& [key, value] : request.items()) {
        if (value.is_string()) {
            auto& text = value.get_ref<std::string&>();
            if (!text.empty()) sodium_memzero(text.data(), text.size());
        }
    }
}

}  // namespace

const std::vector<RequestSpec>& requestCatalogue() {
    static const std::vector<RequestSpec> catalogue = makeCatalogue();
    return catalogue;
}

std::expected<CliAction, std::string> parseCommandLine(std::span<const std::string> arguments,
                                                       const std::function<std::optional<std::string>()>& readSecret) {
    if (arguments.empty()) return std::unexpected(std::string("no request type given; see vantorel --help"));
    const auto& first = arguments.front();
    if (first == "--help" || first == "-h" || first == "help") return CliAction{CliAction::Kind::help, {}};
    const auto* spec = findSpec(first);
    if (spec == nullptr) return std::unexpected("unknown request type `" + first + "`; see vantorel --help");

    CliRequest request;
    request.type = spec->type;
    request.reply = spec->reply;
    request.wait = spec->wait;
    Json line = {{"type", spec->type}};
    std::set<std::string> given;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const auto& word = arguments[at];
        if (word == "--help" || word == "-h") return CliAction{CliAction::Kind::help, {}};
        if (word == "--output" || word.starts_with("--output=")) {
            std::string file = word.size() > 8 ? word.substr(9) : "";
            if (word == "--output") {
                if (at + 1 == arguments.size()) {
                    wipe(line);
                    return std::unexpected(std::string("--output wants a file name"));
                }
                file = arguments[++at];
            }
            if (file.empty() || request.outputFile) {
                wipe(line);
                return std::unexpected(
                    std::string(file.empty() ? "--output wants a file name" : "--output is given twice"));
            }
            request.outputFile = file;
            continue;
        }
        const auto equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            return std::unexpected("expected field=value, got `" + word + "`; see vantorel --help");
        }
        const std::string key = word.substr(0, equals);
        const auto field = std::find_if(spec->fields.begin(), spec->fields.end(),
                                        [&](const FieldSpec& candidate) { return key == candidate.key; });
        if (field == spec->fields.end()) {
            wipe(line);
            return std::unexpected(std::string(spec->type) + " has no field `" + key +
                                   "`; it takes: " + usageOf(*spec));
        }
        if (!given.insert(key).second) {
            wipe(line);
            return std::unexpected(key + " is given twice");
        }
        auto value = valueOf(*field, word.substr(equals + 1), readSecret);
        if (!value) {
            wipe(line);
            return std::unexpected(value.error());
        }
        line[key] = std::move(*value);
    }
    for (const auto& field : spec->fields) {
        if (field.presence == req && !given.contains(field.key)) {
            wipe(line);
            return std::unexpected(std::string(spec->type) + " needs " + field.key + "; it takes: " + usageOf(*spec));
        }
    }
    if (spec->reply == ReplyShape::rawBytes && !request.outputFile) {
        wipe(line);
        return std::unexpected(std::string(spec->type) + " answers with raw bytes: name a file with --output FILE");
    }
    if (spec->reply != ReplyShape::rawBytes && request.outputFile) {
        wipe(line);
        return std::unexpected(
            std::string("--output is only for the raw-byte replies (read_artifact, "
                        "read_gop_segment, read_gop_frame, read_thumbnail)"));
    }
    try {
        request.line = line.dump(-1, ' ', false, Json::error_handler_t::strict) + "\n";
    } catch (const Json::type_error&) {
        wipe(line);
        return std::unexpected(std::string("a value is not valid UTF-8"));
    }
    wipe(line);
    return CliAction{CliAction::Kind::send, std::move(request)};
}

std::string helpText(const ResolvedLocations& resolved) {
    std::string text =
        "usage: vantorel <request type> [field=value ...] [--output FILE]\n"
        "       vantorel --help\n"
        "\n"
        "Sends one request to vantoreld, the daemon of the Vantorel application, and prints the\n"
        "reply's data as JSON on standard output. A raw-byte reply (the read_ requests) is written\n"
        "to the file named by --output. On a failure it prints \"vantorel: \" and the error text on\n"
        "standard error and exits with status 1 (2 for a command line it cannot use).\n"
        "\n"
        "Values are read by the field's kind: TEXT as written, MS a time in milliseconds since\n"
        "1970, N a whole number, BOOL true or false, LIST texts separated by commas (or a JSON\n"
        "array); where words are listed (a|b), one of them. Fields in [brackets] may be left out.\n"
        "llm_api_key=- reads the key from standard input.\n"
        "\n"
        "A reply is waited for 30 seconds, except for the requests the daemon answers once their\n"
        "work is done, which are waited for 30 minutes:";
    for (const auto& spec : requestCatalogue()) {
        if (spec.wait == ReplyWait::untilDone) text += std::string(" ") + spec.type;
    }
    text +=
        ".\n"
        "\n"
        "Requests:\n";
    for (const auto& spec : requestCatalogue()) {
        text += "  " + usageOf(spec) + "\n      " + spec.summary + "\n";
    }
    text +=
        "\n"
        "Examples:\n"
        "  vantorel search query=invoice limit=5\n"
        "  vantorel read_thumbnail moment_id=<id from search> max_edge=480 --output still.jpg\n"
        "\n"
        "Where things are:\n"
        "  socket  " +
        resolved.locations.socketPath + "\n          (" + resolved.socketSource +
        ")\n"
        "  data    " +
        resolved.locations.dataDirectory.string() +
        "\n"
        "  logs    " +
        resolved.locations.logDirectory.string() +
        "\n"
        "Set VANTOREL_SOCKET to reach a daemon on another socket.\n";
    return text;
}

}  // namespace vantorel::cli
