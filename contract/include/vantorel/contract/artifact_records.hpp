// A raw-byte reply: a header line of `ArtifactMeta` as the reply's data, then exactly the bytes it
// announces. Its readers accept the codec and the frame indices; the daemon's own header lines
// never fill them.
// Threading: plain values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct ArtifactMeta {
    std::string id;
    std::string content_type;
    // Signed as a client reads it, which refuses a negative length; a payload is far shorter.
    std::int64_t byte_length = 0;
    std::optional<std::string> codec;
    std::optional<std::uint16_t> gop_index;
    std::optional<std::uint16_t> keyframe_index;

    bool operator==(const ArtifactMeta&) const = default;
};

// The header's id and content type and exactly the announced bytes. The bytes are vault content,
// so they live in a SecureBuffer: every way a payload ends (written, read, failed, abandoned)
// wipes them before they are freed.
struct ArtifactPayload {
    std::string id;
    std::string content_type;
    common::SecureBuffer bytes;

    [[nodiscard]] bool operator==(const ArtifactPayload& other) const {
        return id == other.id && content_type == other.content_type &&
               std::ranges::equal(bytes.span(), other.bytes.span());
    }
};

template <>
struct Described<ArtifactMeta> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, ArtifactMeta>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("content_type", r.content_type);
    v.field("byte_length", r.byte_length);
    v.optional("codec", r.codec, Absent::LeftOut);
    v.optional("gop_index", r.gop_index, Absent::LeftOut);
    v.optional("keyframe_index", r.keyframe_index, Absent::LeftOut);
}

}  // namespace vantorel::contract
