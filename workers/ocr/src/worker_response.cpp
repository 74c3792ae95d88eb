#include "vantorel/ocr/worker_response.hpp"

#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace vantorel::ocr {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The confidence is a 32-bit float on the wire: written with the fewest digits that read back
// as the same float, not as the longer double it widens to.
double shortest_float(float value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
    *end = '\0';
    return std::strtod(digits, nullptr);
}

OrderedJson region_json(const OcrRegion& region) {
    OrderedJson out = OrderedJson::object();
    out["text"] = region.text;
    out["confidence"] = shortest_float(region.confidence);
    out["x"] = region.x;
    out["y"] = region.y;
    out["width"] = region.width;
    out["height"] = region.height;
    return out;
}

}  // namespace

std::expected<std::string, WorkerFailure> encode_success(const Recognition& recognition) {
    OrderedJson regions = OrderedJson::array();
    for (const auto& region : recognition.regions) regions.push_back(region_json(region));
    OrderedJson output = OrderedJson::object();
    output["type"] = "ocr";
    output["text"] = recognition.text;
    output["regions"] = std::move(regions);
    OrderedJson response = OrderedJson::object();
    response["protocol_version"] = 1;
    response["output"] = std::move(output);
    response["retryable"] = false;
    try {
        return response.dump();
    } catch (const OrderedJson::exception& error) {
        return std::unexpected(WorkerFailure::encoder(error.what()));
    }
}

std::string encode_failure(const WorkerFailure& failure) {
    OrderedJson response = OrderedJson::object();
    response["protocol_version"] = 1;
    response["error"] = failure.description();
    response["retryable"] = false;
    try {
        return response.dump();
    } catch (const OrderedJson::exception&) {
        return std::string(kLastResortResponseLine);
    }
}

}  // namespace vantorel::ocr
