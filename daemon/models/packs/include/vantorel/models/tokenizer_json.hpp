// The loader check of a single-file tokenizer description (tokenizer.json) of the kind the
// speech-recognition pack uses: byte-level BPE with a vocabulary and merges, NFC normalisation,
// split pre-tokenizers with Unicode-class regular expressions, byte-level post-processing and
// decoding, and added tokens. It reads the whole description the way a tokenizer loader does
// and refuses what such a loader would refuse (unknown component types, merges whose symbols
// are not in the vocabulary, a pattern that does not compile, ids out of range).
// Threading: pure; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vantorel/models/pack_error.hpp"

namespace vantorel::models {

[[nodiscard]] PackResult<> load_tokenizer_json(std::string_view bytes);

}  // namespace vantorel::models
