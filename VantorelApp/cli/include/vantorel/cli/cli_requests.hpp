// The command line of `vantorel`: every request type the daemon serves with its fields, how
// `field=value` words become one request line, and the help text made from the same table.
// A person's forms sit on top of that one: a request may take its main field from plain words
// (`vantorel search tangerine`) and have a default for another (the search's limit),
// `vantorel TYPE --help` gives the usage of that type, and a word that names no request is
// answered with the commands and the nearest of them.
// Values are read by the field's kind, so `query=42` stays text and `limit=5` a number; a
// field that the type does not have, a value of the wrong kind and a missing required field
// are refused before anything is sent. The API key is never taken from the command line,
// where other users can read it: `llm_api_key=-` reads it from standard input.
// Threading: pure functions over the arguments; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/cli/cli_installation.hpp"
#include "vantorel/cli/cli_locations.hpp"

namespace vantorel::cli {

enum class FieldKind { text, time, count, u32, u16, boolean, textList, secret };
enum class Presence { required, optional };
enum class ReplyShape { envelope, rawBytes, stream };
// How long the reply is waited for: `untilDone` for a request the daemon answers once its work is
// done (a history clearing, a language model's turn), which takes minutes where the ordinary
// deadline is seconds.
enum class ReplyWait { ordinary, untilDone };

struct FieldSpec {
    const char* key;
    FieldKind kind;
    Presence presence;
    // The accepted words of an enumerated text, "|"-separated; empty for any text.
    const char* choices = "";
    // The value sent when the field is left out, as it would be written; empty for none.
    const char* byDefault = "";
};

struct RequestSpec {
    const char* type;
    std::vector<FieldSpec> fields;
    ReplyShape reply = ReplyShape::envelope;
    const char* summary = "";
    ReplyWait wait = ReplyWait::ordinary;
    // The field that the words written without `field=` make up, joined by spaces; none when
    // empty.
    const char* wordsField = "";
};

[[nodiscard]] const std::vector<RequestSpec>& requestCatalogue();

struct CliRequest {
    std::string type;  // the request type, as the daemon names it
    std::string line;  // one JSON object and its line feed
    ReplyShape reply = ReplyShape::envelope;
    ReplyWait wait = ReplyWait::ordinary;
    std::optional<std::filesystem::path> outputFile;
    // `--json`: the reply's data as JSON where the client would otherwise say it in words.
    bool asJson = false;
};

struct CliAction {
    enum class Kind { help, send } kind = Kind::send;
    CliRequest request;
    // What the help is asked about: a request type, or empty for the whole help.
    std::string topic;
};

// `readSecret` gives the line on standard input for a secret written as "-".
[[nodiscard]] std::expected<CliAction, std::string> parseCommandLine(
    std::span<const std::string> arguments, const std::function<std::optional<std::string>()>& readSecret);

[[nodiscard]] std::string helpText(const ResolvedLocations& locations, const Installation& installation,
                                   const common::Environment& environment);
// The usage of one request type, which must be in the catalogue.
[[nodiscard]] std::string requestHelpText(std::string_view type);

}  // namespace vantorel::cli
