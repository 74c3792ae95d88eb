#include "vantorel/recall_client/timeline_moments.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vantorel::recall_client {
namespace {

template <class Index>
Index checkedPlace(std::size_t place) {
    if (place >= std::numeric_limits<Index>::max()) throw std::length_error("timeline: too many distinct values");
    return static_cast<Index>(place);
}

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashOptional(const std::optional<std::string>& value) {
    return value ? mix(1, std::hash<std::string>()(*value)) : 0;
}

std::optional<std::string_view> viewOf(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return std::string_view(*value);
}

std::optional<std::string> owned(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return std::string(*value);
}

}  // namespace

template <class Value, class Hash>
std::uint32_t TimelineMoments::Interned<Value, Hash>::add(const Value& value) {
    const auto [place, added] = places.try_emplace(value, checkedPlace<std::uint32_t>(values.size()));
    if (added) values.push_back(value);
    return place->second;
}

std::size_t TimelineMoments::ApplicationHash::operator()(const TimelineApplication& application) const noexcept {
    return mix(hashOptional(application.name), hashOptional(application.bundleIdentifier));
}

TimelineMoments::TimelineMoments(std::span<const RecallMoment> moments) {
    records_.reserve(moments.size());
    for (const auto& moment : moments) push_back(moment);
}

std::optional<std::string_view> TimelineMoments::text(TextRef ref) const {
    if (ref == none) return std::nullopt;
    std::size_t at = ref;
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(arena_[at++]);
        length |= std::size_t(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
    }
    return std::string_view(arena_.data() + at, length);
}

TimelineMoments::TextRef TimelineMoments::store(std::optional<std::string_view> value) {
    if (!value) return none;
    const auto ref = checkedPlace<TextRef>(arena_.size());
    std::size_t length = value->size();
    do {
        const auto low = static_cast<char>(length & 0x7f);
        length >>= 7;
        arena_.push_back(static_cast<char>(length ? (low | 0x80) : low));
    } while (length);
    arena_.insert(arena_.end(), value->begin(), value->end());
    return ref;
}

TimelineMoments::TextRef TimelineMoments::storeShared(std::optional<std::string_view> value, TextRef Record::*field) {
    if (value && !records_.empty()) {
        const TextRef previous = records_.back().*field;
        if (previous != none && text(previous) == value) return previous;
    }
    return store(value);
}

void TimelineMoments::reserve(std::size_t moments, std::size_t textBytes) {
    records_.reserve(moments);
    arena_.reserve(textBytes);
}

void TimelineMoments::push_back(const RecallMoment& moment) {
    Record record;
    record.capturedAtMs = moment.capturedAtMs;
    record.id = store(std::optional<std::string_view>(moment.id));
    const auto shared = [this](const std::optional<std::string>& value, TextRef Record::*field) {
        return storeShared(viewOf(value), field);
    };
    record.imageArtifactId = shared(moment.imageArtifactId, &Record::imageArtifactId);
    record.audioArtifactId = shared(moment.audioArtifactId, &Record::audioArtifactId);
    record.accessibilityArtifactId = shared(moment.accessibilityArtifactId, &Record::accessibilityArtifactId);
    record.windowTitle = shared(moment.windowTitle, &Record::windowTitle);
    record.url = shared(moment.url, &Record::url);
    record.document = shared(moment.document, &Record::document);
    record.session = sessions_.add(moment.sessionId);
    record.application = applications_.add({moment.applicationName, moment.bundleIdentifier});
    if (moment.gop) {
        record.segment = segments_.add(moment.gop->segmentId);
        record.gopIndex = moment.gop->index;
        record.keyframeIndex = moment.gop->keyframeIndex;
        record.frameCount = moment.gop->frameCount;
        record.codec = checkedPlace<std::uint16_t>(codecs_.add(moment.gop->codec));
    }
    record.stillOrigin = checkedPlace<std::uint16_t>(stillOrigins_.add(moment.stillOrigin));
    if (moment.isFavorite) record.flags |= favoriteFlag;
    if (moment.audioStartedAtMs) {
        record.flags |= audioStartFlag;
        record.audioStartedAtMs = *moment.audioStartedAtMs;
    }
    records_.push_back(record);
    byId_.clear();
}

template <class Place>
void TimelineMoments::appendEach(const TimelineMoments& other, std::size_t count, Place place) {
    // The other list's table places, as this list's, for the few values its tables hold.
    const auto remapped = [](auto& mine, const auto& theirs) {
        std::vector<std::uint32_t> places;
        places.reserve(theirs.values.size());
        for (const auto& value : theirs.values) places.push_back(mine.add(value));
        return places;
    };
    const auto sessions = remapped(sessions_, other.sessions_);
    const auto applications = remapped(applications_, other.applications_);
    const auto segments = remapped(segments_, other.segments_);
    const auto codecs = remapped(codecs_, other.codecs_);
    const auto stillOrigins = remapped(stillOrigins_, other.stillOrigins_);
    records_.reserve(records_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        Record record = other.records_[place(i)];
        record.id = store(other.text(record.id));
        for (const auto field : sharedFields) record.*field = storeShared(other.text(record.*field), field);
        record.session = sessions[record.session];
        record.application = applications[record.application];
        if (record.segment != noSegment) {
            record.segment = segments[record.segment];
            record.codec = static_cast<std::uint16_t>(codecs[record.codec]);
        }
        record.stillOrigin = static_cast<std::uint16_t>(stillOrigins[record.stillOrigin]);
        records_.push_back(record);
    }
    byId_.clear();
}

void TimelineMoments::append(const TimelineMoments& other, std::size_t first, std::size_t last) {
    appendEach(other, last - first, [first](std::size_t i) { return first + i; });
}

void TimelineMoments::append(const TimelineMoments& other, std::span<const std::uint32_t> places) {
    appendEach(other, places.size(), [places](std::size_t i) { return std::size_t(places[i]); });
}

RecallTimelineKey TimelineMoments::key(std::size_t index) const {
    return {capturedAtMs(index), std::string(id(index))};
}

const TimelineApplication& TimelineMoments::application(std::size_t index) const {
    return applications_.values[records_[index].application];
}

RecallMoment TimelineMoments::at(std::size_t index) const {
    const Record& record = records_[index];
    RecallMoment moment;
    moment.id = std::string(id(index));
    moment.sessionId = sessions_.values[record.session];
    moment.capturedAtMs = record.capturedAtMs;
    moment.imageArtifactId = owned(text(record.imageArtifactId));
    moment.isFavorite = (record.flags & favoriteFlag) != 0;
    if (record.segment != noSegment) {
        moment.gop = RecallGopRef{.segmentId = segments_.values[record.segment],
                                  .index = record.gopIndex,
                                  .keyframeIndex = record.keyframeIndex,
                                  .frameCount = record.frameCount,
                                  .codec = codecs_.values[record.codec]};
    }
    moment.stillOrigin = stillOrigins_.values[record.stillOrigin];
    moment.audioArtifactId = owned(text(record.audioArtifactId));
    if ((record.flags & audioStartFlag) != 0) moment.audioStartedAtMs = record.audioStartedAtMs;
    moment.accessibilityArtifactId = owned(text(record.accessibilityArtifactId));
    const auto& application = applications_.values[record.application];
    moment.applicationName = application.name;
    moment.bundleIdentifier = application.bundleIdentifier;
    moment.windowTitle = owned(text(record.windowTitle));
    moment.url = owned(text(record.url));
    moment.document = owned(text(record.document));
    return moment;
}

void TimelineMoments::index() {
    byId_.resize(records_.size());
    for (std::size_t place = 0; place < records_.size(); ++place) byId_[place] = static_cast<std::uint32_t>(place);
    // Stable, so of moments listed twice the earlier one is found.
    std::stable_sort(byId_.begin(), byId_.end(), [this](std::uint32_t a, std::uint32_t b) { return id(a) < id(b); });
}

std::optional<std::size_t> TimelineMoments::find(std::string_view wanted) const {
    if (byId_.size() == records_.size() && !records_.empty()) {
        const auto found =
            std::lower_bound(byId_.begin(), byId_.end(), wanted,
                             [this](std::uint32_t place, std::string_view key) { return id(place) < key; });
        if (found != byId_.end() && id(*found) == wanted) return *found;
        return std::nullopt;
    }
    for (std::size_t place = 0; place < records_.size(); ++place) {
        if (id(place) == wanted) return place;
    }
    return std::nullopt;
}

bool TimelineMoments::sameMoment(std::size_t index, const TimelineMoments& other, std::size_t theirs) const {
    const Record& a = records_[index];
    const Record& b = other.records_[theirs];
    const auto sameText = [&](TextRef TimelineMoments::Record::*field) {
        return text(a.*field) == other.text(b.*field);
    };
    if (a.capturedAtMs != b.capturedAtMs || a.flags != b.flags || a.audioStartedAtMs != b.audioStartedAtMs)
        return false;
    if ((a.segment == noSegment) != (b.segment == noSegment)) return false;
    if (a.segment != noSegment &&
        (segments_.values[a.segment] != other.segments_.values[b.segment] || a.gopIndex != b.gopIndex ||
         a.keyframeIndex != b.keyframeIndex || a.frameCount != b.frameCount ||
         codecs_.values[a.codec] != other.codecs_.values[b.codec])) {
        return false;
    }
    return sameText(&Record::id) && sameText(&Record::imageArtifactId) && sameText(&Record::audioArtifactId) &&
           sameText(&Record::accessibilityArtifactId) && sameText(&Record::windowTitle) && sameText(&Record::url) &&
           sameText(&Record::document) && sessions_.values[a.session] == other.sessions_.values[b.session] &&
           applications_.values[a.application] == other.applications_.values[b.application] &&
           stillOrigins_.values[a.stillOrigin] == other.stillOrigins_.values[b.stillOrigin];
}

bool TimelineMoments::operator==(const TimelineMoments& other) const {
    if (size() != other.size()) return false;
    for (std::size_t index = 0; index < size(); ++index) {
        if (!sameMoment(index, other, index)) return false;
    }
    return true;
}

}  // namespace vantorel::recall_client
