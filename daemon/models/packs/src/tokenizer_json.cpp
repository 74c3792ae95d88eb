#include "vantorel/models/tokenizer_json.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>
#include <oniguruma.h>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::models {
namespace {

using nlohmann::json;
using Loaded = PackResult<>;

std::string type_of(const json& component) {
    const auto found = component.find("type");
    if (found == component.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

Loaded refuse(std::string message) {
    return common::failure(PackErrorKind::Unusable, std::move(message));
}

Loaded check_pattern(const std::string& pattern) {
    OnigRegex compiled = nullptr;
    OnigErrorInfo info{};
    const auto* start = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int status = onig_new(&compiled, start, start + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                                ONIG_SYNTAX_DEFAULT, &info);
    if (status != ONIG_NORMAL) {
        OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
        onig_error_code_to_str(text, status, &info);
        return refuse(fmt::format("invalid pre-tokenizer pattern: {}", reinterpret_cast<const char*>(text)));
    }
    onig_free(compiled);
    return {};
}

Loaded check_byte_level(const json& component, std::string_view role) {
    if (!component.is_object() || type_of(component) != "ByteLevel") {
        return refuse(fmt::format("unsupported {} `{}`", role, type_of(component)));
    }
    for (const char* flag : {"add_prefix_space", "trim_offsets", "use_regex"}) {
        const auto found = component.find(flag);
        if (found != component.end() && !found->is_boolean())
            return refuse(fmt::format("{}.{} must be a boolean", role, flag));
    }
    return {};
}

Loaded check_optional_byte_level(const json& document, const char* key) {
    const auto found = document.find(key);
    if (found == document.end() || found->is_null()) return {};
    return check_byte_level(*found, key);
}

Loaded check_pre_tokenizer(const json& component) {
    const std::string type = type_of(component);
    if (type == "ByteLevel") return check_byte_level(component, "pre_tokenizer");
    if (type == "Split") {
        const auto pattern = component.find("pattern");
        if (pattern == component.end() || !pattern->is_object()) return refuse("Split pre-tokenizer has no pattern");
        if (const auto regex = pattern->find("Regex"); regex != pattern->end() && regex->is_string()) {
            return check_pattern(regex->get<std::string>());
        }
        if (const auto plain = pattern->find("String"); plain != pattern->end() && plain->is_string()) return {};
        return refuse("Split pre-tokenizer pattern must be a Regex or a String");
    }
    if (type == "Sequence") {
        const auto parts = component.find("pretokenizers");
        if (parts == component.end() || !parts->is_array()) return refuse("Sequence pre-tokenizer has no list");
        for (const auto& part : *parts) {
            if (auto checked = check_pre_tokenizer(part); !checked) return checked;
        }
        return {};
    }
    return refuse(fmt::format("unsupported pre_tokenizer `{}`", type));
}

Loaded check_normalizer(const json& document) {
    const auto found = document.find("normalizer");
    if (found == document.end() || found->is_null()) return {};
    const std::string type = type_of(*found);
    if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD") return {};
    return refuse(fmt::format("unsupported normalizer `{}`", type));
}

bool fits_id(const json& value) {
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

// The two symbols of one merge rule, written "a b" or as a pair.
std::expected<std::pair<std::string, std::string>, std::string> merge_pair(const json& rule) {
    if (rule.is_string()) {
        const auto& text = rule.get_ref<const std::string&>();
        const auto blank = text.find(' ');
        if (blank == std::string::npos || text.find(' ', blank + 1) != std::string::npos) {
            return std::unexpected(fmt::format("merge `{}` is not two symbols", text));
        }
        return std::pair{text.substr(0, blank), text.substr(blank + 1)};
    }
    if (rule.is_array() && rule.size() == 2 && rule[0].is_string() && rule[1].is_string()) {
        return std::pair{rule[0].get<std::string>(), rule[1].get<std::string>()};
    }
    return std::unexpected(std::string("a merge must be a text or a pair of texts"));
}

Loaded check_model(const json& document) {
    const auto model = document.find("model");
    if (model == document.end() || !model->is_object()) return refuse("missing model");
    if (const std::string type = type_of(*model); type != "BPE")
        return refuse(fmt::format("unsupported model `{}`", type));
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) return refuse("BPE model has no vocabulary");
    std::unordered_set<std::string> symbols;
    for (const auto& [token, id] : vocab->items()) {
        if (!fits_id(id)) return refuse(fmt::format("vocabulary id of `{}` is not a token id", token));
        symbols.insert(token);
    }
    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) return refuse("BPE model has no merges");
    for (const auto& rule : *merges) {
        auto pair = merge_pair(rule);
        if (!pair) return refuse(pair.error());
        for (const auto& symbol : {pair->first, pair->second, pair->first + pair->second}) {
            if (!symbols.contains(symbol)) return refuse(fmt::format("merge token `{}` out of vocabulary", symbol));
        }
    }
    return {};
}

Loaded check_added_tokens(const json& document) {
    const auto tokens = document.find("added_tokens");
    if (tokens == document.end()) return {};
    if (!tokens->is_array()) return refuse("added_tokens must be a list");
    for (const auto& token : *tokens) {
        if (!token.is_object()) return refuse("an added token must be an object");
        const auto id = token.find("id");
        const auto content = token.find("content");
        if (id == token.end() || !fits_id(*id)) return refuse("an added token has no valid id");
        if (content == token.end() || !content->is_string()) return refuse("an added token has no content");
        for (const char* flag : {"single_word", "lstrip", "rstrip", "normalized", "special"}) {
            const auto found = token.find(flag);
            if (found != token.end() && !found->is_boolean()) {
                return refuse(
                    fmt::format("added token `{}` has a {} that is not a boolean", content->get<std::string>(), flag));
            }
        }
    }
    return {};
}

}  // namespace

PackResult<> load_tokenizer_json(std::string_view bytes) {
    auto document = common::read_json_document(bytes);
    if (!document) return refuse(document.error().text());
    if (!document->is_object()) return refuse("a tokenizer description must be an object");
    for (auto check : {check_model, check_normalizer, check_added_tokens}) {
        if (auto checked = check(*document); !checked) return checked;
    }
    if (const auto pre = document->find("pre_tokenizer"); pre != document->end() && !pre->is_null()) {
        if (auto checked = check_pre_tokenizer(*pre); !checked) return checked;
    }
    for (const char* key : {"post_processor", "decoder"}) {
        if (auto checked = check_optional_byte_level(*document, key); !checked) return checked;
    }
    return {};
}

}  // namespace vantorel::models
