#include "vantorel/models/model_output.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "vantorel/common/utf8.hpp"

namespace vantorel::models {
namespace {

using Json = nlohmann::json;
template <class T>
using Decoded = WireResult<T>;

Json widened(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

std::string_view json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

std::string invalid_type(std::string_view key, const Json& value, std::string_view expected) {
    return fmt::format("invalid type for `{}`: {}, expected {}", key, json_kind(value), expected);
}

Decoded<const Json*> required(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return malformed_wire(fmt::format("missing field `{}`", key));
    return &*found;
}

Decoded<std::string> required_text(const Json& object, std::string_view key) {
    auto field = required(object, key);
    if (!field) return std::unexpected(field.error());
    if (!(*field)->is_string()) return malformed_wire(invalid_type(key, **field, "a string"));
    return (*field)->get<std::string>();
}

Decoded<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) return malformed_wire(invalid_type(key, *found, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

Decoded<float> to_float(std::string_view key, const Json& value) {
    if (!value.is_number()) return malformed_wire(invalid_type(key, value, "a 32-bit float"));
    const double wide = value.get<double>();
    if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) {
        return malformed_wire(fmt::format("`{}` is out of range for a 32-bit float", key));
    }
    return static_cast<float>(wide);
}

Decoded<float> required_float(const Json& object, std::string_view key) {
    auto field = required(object, key);
    if (!field) return std::unexpected(field.error());
    return to_float(key, **field);
}

Decoded<OcrOutput> decode_ocr(const Json& object) {
    OcrOutput output;
    auto text = required_text(object, "text");
    if (!text) return std::unexpected(text.error());
    output.text = std::move(*text);
    const auto regions = object.find("regions");
    if (regions == object.end()) return output;
    if (!regions->is_array()) return malformed_wire(invalid_type("regions", *regions, "an array"));
    for (const auto& entry : *regions) {
        auto region = decode_ocr_region(entry);
        if (!region) return std::unexpected(region.error());
        output.regions.push_back(std::move(*region));
    }
    return output;
}

Decoded<AsrOutput> decode_asr(const Json& object) {
    auto text = required_text(object, "text");
    if (!text) return std::unexpected(text.error());
    auto language = optional_text(object, "language");
    if (!language) return std::unexpected(language.error());
    return AsrOutput{.text = std::move(*text), .language = std::move(*language)};
}

Decoded<EmbeddingOutput> decode_embedding(const Json& object) {
    auto field = required(object, "vector");
    if (!field) return std::unexpected(field.error());
    if (!(*field)->is_array()) return malformed_wire(invalid_type("vector", **field, "an array"));
    EmbeddingOutput output;
    output.vector.reserve((*field)->size());
    for (const auto& element : **field) {
        auto value = to_float("vector", element);
        if (!value) return std::unexpected(value.error());
        output.vector.push_back(*value);
    }
    return output;
}

Decoded<LlmOutput> decode_llm(const Json& object) {
    auto text = required_text(object, "text");
    if (!text) return std::unexpected(text.error());
    return LlmOutput{.text = std::move(*text)};
}

template <class Output>
Decoded<ModelOutput> as_model_output(Decoded<Output> decoded) {
    if (!decoded) return std::unexpected(decoded.error());
    return ModelOutput(std::move(*decoded));
}

struct JsonBuilder {
    Json operator()(const OcrOutput& output) const {
        Json regions = Json::array();
        for (const auto& region : output.regions) regions.push_back(output_json(region));
        return Json{{"type", "ocr"}, {"text", output.text}, {"regions", std::move(regions)}};
    }
    Json operator()(const AsrOutput& output) const {
        Json value{{"type", "asr"}, {"text", output.text}};
        if (output.language) value["language"] = *output.language;
        return value;
    }
    Json operator()(const EmbeddingOutput& output) const {
        Json vector = Json::array();
        for (const float element : output.vector) vector.push_back(widened(element));
        return Json{{"type", "embedding"}, {"vector", std::move(vector)}};
    }
    Json operator()(const LlmOutput& output) const { return Json{{"type", "llm"}, {"text", output.text}}; }
};

struct Summarizer {
    std::string operator()(const OcrOutput& output) const {
        return fmt::format("ocr, {} chars, {} regions", common::count_scalars(output.text), output.regions.size());
    }
    std::string operator()(const AsrOutput& output) const {
        const auto chars = common::count_scalars(output.text);
        if (output.language && !output.language->empty())
            return fmt::format("asr/{}, {} chars", *output.language, chars);
        return fmt::format("asr, {} chars", chars);
    }
    std::string operator()(const EmbeddingOutput& output) const {
        return fmt::format("embedding, {} dims", output.vector.size());
    }
    std::string operator()(const LlmOutput& output) const {
        return fmt::format("llm, {} chars", common::count_scalars(output.text));
    }
};

}  // namespace

ModelCapability capability_of(const ModelOutput& output) noexcept {
    return static_cast<ModelCapability>(output.index());
}

Json output_json(const ModelOutput& output) {
    return std::visit(JsonBuilder{}, output);
}

Json output_json(const OcrRegion& region) {
    return Json{
        {"text", region.text},    {"confidence", widened(region.confidence)}, {"x", widened(region.x)},
        {"y", widened(region.y)}, {"width", widened(region.width)},           {"height", widened(region.height)}};
}

WireResult<ModelOutput> decode_model_output(const Json& value) {
    if (!value.is_object())
        return malformed_wire(fmt::format("invalid type: {}, expected a model output object", json_kind(value)));
    auto type = required_text(value, "type");
    if (!type) return std::unexpected(type.error());
    const auto capability = capability_from_wire_name(*type);
    if (!capability) {
        return malformed_wire(
            fmt::format("unknown variant `{}`, expected one of `ocr`, `asr`, `embedding`, `llm`", *type));
    }
    switch (*capability) {
        case ModelCapability::Ocr:
            return as_model_output(decode_ocr(value));
        case ModelCapability::Asr:
            return as_model_output(decode_asr(value));
        case ModelCapability::Embedding:
            return as_model_output(decode_embedding(value));
        case ModelCapability::Llm:
            return as_model_output(decode_llm(value));
    }
    return malformed_wire(std::string("unknown model output"));
}

WireResult<OcrRegion> decode_ocr_region(const Json& value) {
    if (!value.is_object())
        return malformed_wire(fmt::format("invalid type: {}, expected an OCR region object", json_kind(value)));
    OcrRegion region;
    auto text = required_text(value, "text");
    if (!text) return std::unexpected(text.error());
    region.text = std::move(*text);
    const std::pair<std::string_view, float*> numbers[] = {{"confidence", &region.confidence},
                                                           {"x", &region.x},
                                                           {"y", &region.y},
                                                           {"width", &region.width},
                                                           {"height", &region.height}};
    for (const auto& [key, slot] : numbers) {
        auto number = required_float(value, key);
        if (!number) return std::unexpected(number.error());
        *slot = *number;
    }
    return region;
}

std::string output_summary(const ModelOutput& output) {
    return std::visit(Summarizer{}, output);
}

}  // namespace vantorel::models
