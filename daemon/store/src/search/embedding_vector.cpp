#include "vantorel/store/search/embedding_vector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vantorel/common/strict_json.hpp"

namespace vantorel::store {

StoreResult<void> check_embedding(std::span<const float> vector) {
    if (vector.empty()) return std::unexpected(StoreError::invalid_embedding("vector must not be empty"));
    if (!std::ranges::all_of(vector, [](float value) { return std::isfinite(value); })) {
        return std::unexpected(StoreError::invalid_embedding("vector contains a non-finite value"));
    }
    return {};
}

std::string embedding_to_json(std::span<const float> vector) {
    // {fmt} writes a float in the shortest decimal form that reads back to the same float.
    return fmt::format("[{}]", fmt::join(vector, ","));
}

StoreResult<std::vector<float>> embedding_from_json(std::string_view json) {
    auto document = common::read_json_document(json);
    if (!document) return std::unexpected(StoreError::invalid_embedding(document.error().text()));
    if (!document->is_array()) return std::unexpected(StoreError::invalid_embedding("expected an array of numbers"));
    std::vector<float> vector;
    vector.reserve(document->size());
    for (const auto& element : *document) {
        if (!element.is_number()) return std::unexpected(StoreError::invalid_embedding("expected an array of numbers"));
        vector.push_back(element.get<float>());
    }
    return vector;
}

std::optional<float> cosine_similarity(std::span<const float> query, std::span<const float> stored) {
    if (query.size() != stored.size()) return std::nullopt;
    double dot = 0;
    double query_squares = 0;
    double stored_squares = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const double q = query[i];
        const double s = stored[i];
        dot += q * s;
        query_squares += q * q;
        stored_squares += s * s;
    }
    if (query_squares == 0 || stored_squares == 0) return std::nullopt;
    return static_cast<float>(dot / (std::sqrt(query_squares) * std::sqrt(stored_squares)));
}

}  // namespace vantorel::store
