// Text embeddings as the vault stores and compares them: a compact JSON array of 32-bit floats,
// each in its shortest form that reads back to the same value, and cosine similarity computed in
// 64-bit floats. Pure; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/store/core/store_error.hpp"

namespace vantorel::store {

// The least similarity at which a stored vector is a semantic hit.
inline constexpr float kSemanticMinimumSimilarity = 0.72F;

// InvalidEmbedding "vector must not be empty" or "vector contains a non-finite value".
StoreResult<void> check_embedding(std::span<const float> vector);

std::string embedding_to_json(std::span<const float> vector);
// InvalidEmbedding with the JSON reader's message when the text is not an array of numbers.
StoreResult<std::vector<float>> embedding_from_json(std::string_view json);

// Nothing when the dimensions differ or either vector is all zeros.
std::optional<float> cosine_similarity(std::span<const float> query, std::span<const float> stored);

}  // namespace vantorel::store
