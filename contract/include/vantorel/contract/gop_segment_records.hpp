// The reply of `gop_segment_view`: one packed segment of the vault as its row keeps it, with the
// frames it still holds. The vault returns the segment as it is; the frames are the wire's
// shorter form of its frame rows.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "vantorel/contract/record_description.hpp"

namespace vantorel::contract {

struct GopSegment {
    std::string id;
    std::string artifact_id;
    std::string codec;
    std::string encoder;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t frame_count = 0;
    std::uint16_t keyint = 0;
    std::int64_t started_at_ms = 0;
    std::int64_t ended_at_ms = 0;
    std::string status;

    bool operator==(const GopSegment&) const = default;
};

struct GopFrameView {
    std::uint16_t index = 0;
    std::string moment_id;
    bool is_keyframe = false;

    bool operator==(const GopFrameView&) const = default;
};

// The segment's fields and its frames side by side in one object.
struct GopSegmentView {
    GopSegment segment;
    std::vector<GopFrameView> frames;

    bool operator==(const GopSegmentView&) const = default;
};

template <>
struct Described<GopSegment> : std::true_type {};
template <>
struct Described<GopFrameView> : std::true_type {};
template <>
struct Described<GopSegmentView> : std::true_type {};

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, GopSegment>
void describe(Visitor& v, Record& r) {
    v.field("id", r.id);
    v.field("artifact_id", r.artifact_id);
    v.field("codec", r.codec);
    v.field("encoder", r.encoder);
    v.field("width", r.width);
    v.field("height", r.height);
    v.field("frame_count", r.frame_count);
    v.field("keyint", r.keyint);
    v.field("started_at_ms", r.started_at_ms);
    v.field("ended_at_ms", r.ended_at_ms);
    v.field("status", r.status);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, GopFrameView>
void describe(Visitor& v, Record& r) {
    v.field("index", r.index);
    v.field("moment_id", r.moment_id);
    v.field("is_keyframe", r.is_keyframe);
}

template <class Visitor, class Record>
requires std::same_as<std::remove_const_t<Record>, GopSegmentView>
void describe(Visitor& v, Record& r) {
    describe(v, r.segment);
    v.field("frames", r.frames);
}

}  // namespace vantorel::contract
