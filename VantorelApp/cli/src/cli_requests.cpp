#include "vantorel/cli/cli_requests.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/try.hpp"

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

std::vector<RequestSpec> recordingRequests() {
    return {
        {"ping", {}, ReplyShape::envelope, "is the daemon there"},
        {"status",
         {},
         ReplyShape::envelope,
         "whether it records, is paused or is suspended, and why, in a sentence (--json: the reply's data)"},
        {"record_start", {}, ReplyShape::envelope, "start recording"},
        {"record_stop", {{"reason", K::text, opt}}, ReplyShape::envelope, "stop recording"},
        {"capture_set_paused",
         {{"paused", K::boolean, req}, {"reason", K::text, opt}},
         ReplyShape::envelope,
         "pause or resume capture for a reason"},
        {"sessions_list", {}, ReplyShape::envelope, "recording sessions"},
    };
}

std::vector<RequestSpec> timelineRequests() {
    return {
        {"timeline_list",
         {{"without_text", K::boolean, opt},
          {"limit", K::count, opt},
          {"before_ms", K::time, opt},
          {"before_id", K::text, opt}},
         ReplyShape::envelope,
         "every moment, oldest first, asked for a page at a time; limit: only the newest that many; before_ms, "
         "then before_id: only those before that place"},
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
    };
}

std::vector<RequestSpec> recallRequests() {
    return {
        {"search",
         {{"query", K::text, req},
          {"limit", K::count, opt, "", "20"},
          {"from_ms", K::time, opt},
          {"to_ms", K::time, opt}},
         ReplyShape::envelope,
         "full-text search for QUERY, its words as written or query=TEXT (limit 20)",
         ReplyWait::ordinary,
         "query"},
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
    };
}

std::vector<RequestSpec> assistantRequests() {
    return {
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
    };
}

std::vector<RequestSpec> settingsRequests() {
    return {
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

// The help lists the families in this order.
std::vector<RequestSpec> makeCatalogue() {
    std::vector<RequestSpec> catalogue;
    for (const auto& family :
         {recordingRequests(), timelineRequests(), recallRequests(), assistantRequests(), settingsRequests()})
        catalogue.insert(catalogue.end(), family.begin(), family.end());
    return catalogue;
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

bool takesWords(const RequestSpec& spec, const FieldSpec& field) {
    return std::string_view(spec.wordsField) == field.key;
}

bool isRequired(const FieldSpec& field) {
    return field.presence == req && *field.byDefault == '\0';
}

std::string usageOf(const RequestSpec& spec) {
    std::string line = spec.type;
    for (const auto& field : spec.fields) {
        const std::string value = *field.choices != '\0' ? field.choices : kindWord(field);
        std::string word = std::string(field.key) + "=" + value;
        if (takesWords(spec, field)) {
            word.clear();
            for (const char* c = field.key; *c != '\0'; ++c) word += static_cast<char>(std::toupper(*c));
        }
        line += isRequired(field) ? " " + word : " [" + word + "]";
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

// Edits between two words, a swap of two neighbouring letters counting as one: what a slip of
// the fingers makes of a word.
std::size_t typingDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The commands, wrapped as the help's lines are.
std::string commandList() {
    std::string text;
    std::size_t column = 0;
    for (const auto& spec : requestCatalogue()) {
        const std::string_view type = spec.type;
        if (column > 0 && column + 1 + type.size() > 98) {
            text += "\n";
            column = 0;
        }
        text += column == 0 ? "  " : " ";
        text += type;
        column += (column == 0 ? 2 : 1) + type.size();
    }
    return text;
}

std::string unknownCommand(std::string_view word) {
    // Only a word of a command's length can be compared: nothing longer is read.
    const std::string_view compared = word.substr(0, 64);
    const RequestSpec* nearest = nullptr;
    std::size_t nearestDistance = 0;
    for (const auto& spec : requestCatalogue()) {
        const auto distance = typingDistance(compared, spec.type);
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &spec;
            nearestDistance = distance;
        }
    }
    return "unknown command `" + std::string(word) + "`; the nearest is `" + nearest->type + "`. The commands are:\n" +
           commandList() + "\nSee vantorel --help, or vantorel COMMAND --help.";
}

void wipe(Json& request) {
    for (auto& [key, value] : request.items()) {
        if (value.is_string()) {
            auto& text = value.get_ref<std::string&>();
            if (!text.empty()) sodium_memzero(text.data(), text.size());
        }
    }
}

// One request's line as its words are read. It is wiped whatever becomes of it: a field may hold
// a secret.
class RequestLine {
public:
    RequestLine(const RequestSpec& spec, const std::function<std::optional<std::string>()>& readSecret)
        : spec_(spec), readSecret_(readSecret), line_{{"type", spec.type}} {}
    RequestLine(const RequestLine&) = delete;
    ~RequestLine() { wipe(line_); }

    // A plain word, which the words field takes (further plain words join it), or field=value.
    std::expected<void, std::string> add(const std::string& word) {
        const auto equals = word.find('=');
        const bool aWord = equals == std::string::npos && !word.starts_with('-');
        if (aWord && *spec_.wordsField != '\0') return addWord(word);
        if (equals == std::string::npos || equals == 0) {
            return std::unexpected("expected field=value, got `" + word + "`; see vantorel " + spec_.type + " --help");
        }
        return addField(word.substr(0, equals), word.substr(equals + 1));
    }

    // The defaults of the fields not given; an error for a required one.
    std::expected<void, std::string> complete() {
        for (const auto& field : spec_.fields) {
            if (given_.contains(field.key)) continue;
            if (isRequired(field)) {
                return std::unexpected(std::string(spec_.type) + " needs " + field.key +
                                       "; it takes: " + usageOf(spec_));
            }
            if (*field.byDefault != '\0') line_[field.key] = *valueOf(field, field.byDefault, readSecret_);
        }
        return {};
    }

    // The line as it is sent.
    [[nodiscard]] std::expected<std::string, std::string> text() const {
        try {
            return line_.dump(-1, ' ', false, Json::error_handler_t::strict) + "\n";
        } catch (const Json::type_error&) {
            return std::unexpected(std::string("a value is not valid UTF-8"));
        }
    }

private:
    std::expected<void, std::string> addWord(const std::string& word) {
        const std::string key = spec_.wordsField;
        if (!line_.contains(key)) {
            given_.insert(key);
            line_[key] = word;
        } else if (words_) {
            line_[key].get_ref<std::string&>() += " " + word;
        } else {
            return std::unexpected(key + " is given twice");
        }
        words_ = true;
        return {};
    }

    std::expected<void, std::string> addField(const std::string& key, const std::string& text) {
        const auto field = std::find_if(spec_.fields.begin(), spec_.fields.end(),
                                        [&](const FieldSpec& candidate) { return key == candidate.key; });
        if (field == spec_.fields.end()) {
            return std::unexpected(std::string(spec_.type) + " has no field `" + key +
                                   "`; it takes: " + usageOf(spec_));
        }
        if (!given_.insert(key).second) return std::unexpected(key + " is given twice");
        auto value = valueOf(*field, text, readSecret_);
        if (!value) return std::unexpected(value.error());
        line_[key] = std::move(*value);
        return {};
    }

    const RequestSpec& spec_;
    const std::function<std::optional<std::string>()>& readSecret_;
    Json line_;
    std::set<std::string> given_;
    // Whether the words field holds plain words, which further words join.
    bool words_ = false;
};

// `--output FILE` or `--output=FILE` at `at`, which moves past a file given as the next word.
std::expected<void, std::string> takeOutputFile(std::span<const std::string> arguments, std::size_t& at,
                                                CliRequest& request) {
    const auto& word = arguments[at];
    std::string file = word.size() > 8 ? word.substr(9) : "";
    if (word == "--output") {
        if (at + 1 == arguments.size()) return std::unexpected(std::string("--output wants a file name"));
        file = arguments[++at];
    }
    if (file.empty() || request.outputFile) {
        return std::unexpected(std::string(file.empty() ? "--output wants a file name" : "--output is given twice"));
    }
    request.outputFile = file;
    return {};
}

// A raw-byte reply goes to the file --output names, and only a raw-byte reply does.
std::expected<void, std::string> outputFitsReply(const RequestSpec& spec, const CliRequest& request) {
    if (spec.reply == ReplyShape::rawBytes && !request.outputFile) {
        return std::unexpected(std::string(spec.type) + " answers with raw bytes: name a file with --output FILE");
    }
    if (spec.reply != ReplyShape::rawBytes && request.outputFile) {
        return std::unexpected(
            std::string("--output is only for the raw-byte replies (read_artifact, "
                        "read_gop_segment, read_gop_frame, read_thumbnail)"));
    }
    return {};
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
    if (first == "--help" || first == "-h" || first == "help") return CliAction{CliAction::Kind::help, {}, {}};
    const auto* spec = findSpec(first);
    if (spec == nullptr) return std::unexpected(unknownCommand(first));

    CliRequest request;
    request.type = spec->type;
    request.reply = spec->reply;
    request.wait = spec->wait;
    RequestLine line(*spec, readSecret);
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const auto& word = arguments[at];
        if (word == "--help" || word == "-h") return CliAction{CliAction::Kind::help, {}, spec->type};
        if (word == "--json") {
            request.asJson = true;
            continue;
        }
        if (word == "--output" || word.starts_with("--output=")) {
            VANTOREL_TRY_VOID(takeOutputFile(arguments, at, request));
            continue;
        }
        VANTOREL_TRY_VOID(line.add(word));
    }
    VANTOREL_TRY_VOID(line.complete());
    VANTOREL_TRY_VOID(outputFitsReply(*spec, request));
    VANTOREL_TRY(text, line.text());
    request.line = std::move(text);
    return CliAction{CliAction::Kind::send, std::move(request)};
}

std::string requestHelpText(std::string_view type) {
    const auto* spec = findSpec(type);
    std::string text = "usage: vantorel " + usageOf(*spec) + "\n\n" + spec->summary + ".\n";
    if (spec->wait == ReplyWait::untilDone)
        text += "The reply is waited for 30 minutes: it comes once the work is done.\n";
    text += "\nSee vantorel --help for how values are written and where things are.\n";
    return text;
}

std::string helpText(const ResolvedLocations& resolved, const Installation& installation,
                     const common::Environment& environment) {
    const auto folder = installation.program.parent_path();
    std::string text =
        "usage: vantorel <request type> [field=value ...] [--output FILE]\n"
        "       vantorel <request type> --help\n"
        "       vantorel --help\n"
        "\n"
        "Sends one request to vantoreld, the daemon of the Vantorel application, and prints the\n"
        "reply's data as JSON on standard output. A raw-byte reply (the read_ requests) is written\n"
        "to the file named by --output. On a failure it prints \"vantorel: \" and the error text on\n"
        "standard error and exits with status 1 (2 for a command line it cannot use). `vantorel\n"
        "status` says in a sentence whether it records, is paused or is suspended, and why; add\n"
        "--json for the reply's data. timeline_list without a limit is asked for a page at a time.\n"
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
        "  vantorel search tangerine\n"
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
        "Set VANTOREL_SOCKET to reach a daemon on another socket.\n"
        "\n"
        "This program is installed at " +
        installation.program.string() + ".\n";
    if (installation.folderOnPath) {
        text += "Its folder, " + folder.string() + ", is on PATH, so the shell finds vantorel by its name.\n";
    } else {
        text += "Its folder, " + folder.string() +
                ", is not on PATH. To put it there, add this line\nto ~/.profile and log in again, or run it "
                "in a terminal to have it there at once:\n  " +
                pathExportLine(folder, environment) + "\n";
    }
    return text;
}

}  // namespace vantorel::cli
