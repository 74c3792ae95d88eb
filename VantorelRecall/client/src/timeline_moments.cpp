#include "vantorel/recall_client/timeline_moments.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "vantorel/common/uuid.hpp"

namespace vantorel::recall_client {
namespace {

std::uint32_t checkedPlace(std::size_t place, std::uint32_t limit) {
    if (place >= limit) throw std::length_error("timeline: too many distinct values");
    return static_cast<std::uint32_t>(place);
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

template <class Value, std::uint32_t placeLimit, class Hash>
std::uint32_t TimelineMomentBlock::Interned<Value, placeLimit, Hash>::add(const Value& value) {
    if (const auto known = places.find(value); known != places.end()) return known->second;
    const std::uint32_t place = checkedPlace(values.size(), placeLimit);
    places.emplace(value, place);
    values.push_back(value);
    return place;
}

std::size_t TimelineMomentBlock::ApplicationHash::operator()(const TimelineApplication& application) const noexcept {
    return mix(hashOptional(application.name), hashOptional(application.bundleIdentifier));
}

TimelineMomentBlock::TimelineMomentBlock(std::span<const RecallMoment> moments) {
    records_.reserve(moments.size());
    for (const auto& moment : moments) push_back(moment);
}

std::optional<std::string_view> TimelineMomentBlock::text(TextRef ref) const {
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

TimelineMomentBlock::TextRef TimelineMomentBlock::store(std::optional<std::string_view> value) {
    if (!value) return none;
    const auto ref = checkedPlace(arena_.size(), uuidBytes);
    std::size_t length = value->size();
    do {
        const auto low = static_cast<char>(length & 0x7f);
        length >>= 7;
        arena_.push_back(static_cast<char>(length ? (low | 0x80) : low));
    } while (length);
    arena_.insert(arena_.end(), value->begin(), value->end());
    return ref;
}

TimelineMomentBlock::TextRef TimelineMomentBlock::storeId(std::string_view id) {
    // The daemon gives moments canonical UUID text as identifiers.
    const auto bytes = common::uuid_bytes(id);
    if (!bytes) return store(id);
    const auto ref = checkedPlace(arena_.size(), uuidBytes);
    arena_.insert(arena_.end(), bytes->begin(), bytes->end());
    return ref | uuidBytes;
}

std::string_view TimelineMomentBlock::idText(TextRef ref, IdBuffer& buffer) const {
    if (!heldAsUuid(ref)) return text(ref).value_or("");
    common::UuidBytes bytes;
    std::memcpy(bytes.data(), arena_.data() + (ref & ~uuidBytes), bytes.size());
    buffer = common::uuid_text(bytes);
    return {buffer.data(), buffer.size()};
}

std::string TimelineMomentBlock::id(std::size_t index) const {
    IdBuffer buffer;
    return std::string(idText(records_[index].id, buffer));
}

bool TimelineMomentBlock::idLess(std::size_t a, std::size_t b) const {
    const TextRef left = records_[a].id;
    const TextRef right = records_[b].id;
    if (heldAsUuid(left) && heldAsUuid(right)) {
        // The bytes in order are the digits in order: compared unsigned, they sort as the text.
        return std::memcmp(arena_.data() + (left & ~uuidBytes), arena_.data() + (right & ~uuidBytes), 16) < 0;
    }
    IdBuffer first;
    IdBuffer second;
    return idText(left, first) < idText(right, second);
}

TimelineMomentBlock::TextRef TimelineMomentBlock::storeShared(std::optional<std::string_view> value,
                                                              TextRef Record::*field) {
    if (value && !records_.empty()) {
        const TextRef previous = records_.back().*field;
        if (previous != none && text(previous) == value) return previous;
    }
    return store(value);
}

void TimelineMomentBlock::reserve(std::size_t moments, std::size_t textBytes) {
    records_.reserve(moments);
    arena_.reserve(textBytes);
}

void TimelineMomentBlock::push_back(const RecallMoment& moment) {
    Record record;
    record.capturedAtMs = moment.captured_at_ms;
    record.id = storeId(moment.id);
    const auto shared = [this](const std::optional<std::string>& value, TextRef Record::*field) {
        return storeShared(viewOf(value), field);
    };
    record.imageArtifactId = shared(moment.image_artifact_id, &Record::imageArtifactId);
    record.audioArtifactId = shared(moment.audio_artifact_id, &Record::audioArtifactId);
    record.accessibilityArtifactId = shared(moment.accessibility_artifact_id, &Record::accessibilityArtifactId);
    record.windowTitle = shared(moment.window_title, &Record::windowTitle);
    record.url = shared(moment.url, &Record::url);
    record.document = shared(moment.document, &Record::document);
    record.session = sessions_.add(moment.session_id);
    record.application = applications_.add({moment.application_name, moment.bundle_identifier});
    if (moment.gop) {
        record.segment = segments_.add(moment.gop->segment_id);
        record.gopIndex = moment.gop->index;
        record.keyframeIndex = moment.gop->keyframe_index;
        record.frameCount = moment.gop->frame_count;
        record.codec = static_cast<std::uint8_t>(codecs_.add(moment.gop->codec));
    }
    record.stillOrigin = static_cast<std::uint8_t>(stillOrigins_.add(moment.still_origin));
    record.isFavorite = moment.is_favorite;
    if (moment.audio_started_at_ms) {
        record.hasAudioStart = true;
        record.audioStartedAtMs = *moment.audio_started_at_ms;
    }
    records_.push_back(record);
    byId_.clear();
}

template <class Place>
void TimelineMomentBlock::appendEach(const TimelineMomentBlock& other, std::size_t count, Place place) {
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
    IdBuffer buffer;
    for (std::size_t i = 0; i < count; ++i) {
        Record record = other.records_[place(i)];
        record.id = storeId(other.idText(record.id, buffer));
        for (const auto field : sharedFields) record.*field = storeShared(other.text(record.*field), field);
        record.session = sessions[record.session];
        record.application = applications[record.application];
        if (record.segment != noSegment) {
            record.segment = segments[record.segment];
            record.codec = static_cast<std::uint8_t>(codecs[record.codec]);
        }
        record.stillOrigin = static_cast<std::uint8_t>(stillOrigins[record.stillOrigin]);
        records_.push_back(record);
    }
    byId_.clear();
}

void TimelineMomentBlock::append(const TimelineMomentBlock& other, std::size_t first, std::size_t last) {
    appendEach(other, last - first, [first](std::size_t i) { return first + i; });
}

void TimelineMomentBlock::append(const TimelineMomentBlock& other, std::span<const std::uint32_t> places) {
    appendEach(other, places.size(), [places](std::size_t i) { return std::size_t(places[i]); });
}

RecallTimelineKey TimelineMomentBlock::key(std::size_t index) const {
    return {capturedAtMs(index), id(index)};
}

const TimelineApplication& TimelineMomentBlock::application(std::size_t index) const {
    return applications_.values[records_[index].application];
}

RecallMoment TimelineMomentBlock::at(std::size_t index) const {
    const Record& record = records_[index];
    RecallMoment moment;
    moment.id = std::string(id(index));
    moment.session_id = sessions_.values[record.session];
    moment.captured_at_ms = record.capturedAtMs;
    moment.image_artifact_id = owned(text(record.imageArtifactId));
    moment.is_favorite = record.isFavorite;
    if (record.segment != noSegment) {
        moment.gop = RecallGopRef{.segment_id = segments_.values[record.segment],
                                  .index = record.gopIndex,
                                  .keyframe_index = record.keyframeIndex,
                                  .frame_count = record.frameCount,
                                  .codec = codecs_.values[record.codec]};
    }
    moment.still_origin = stillOrigins_.values[record.stillOrigin];
    moment.audio_artifact_id = owned(text(record.audioArtifactId));
    if (record.hasAudioStart) moment.audio_started_at_ms = record.audioStartedAtMs;
    moment.accessibility_artifact_id = owned(text(record.accessibilityArtifactId));
    const auto& application = applications_.values[record.application];
    moment.application_name = application.name;
    moment.bundle_identifier = application.bundleIdentifier;
    moment.window_title = owned(text(record.windowTitle));
    moment.url = owned(text(record.url));
    moment.document = owned(text(record.document));
    return moment;
}

void TimelineMomentBlock::index() {
    byId_.resize(records_.size());
    for (std::size_t place = 0; place < records_.size(); ++place) byId_[place] = static_cast<std::uint32_t>(place);
    // Stable, so of moments listed twice the earlier one is found.
    std::stable_sort(byId_.begin(), byId_.end(), [this](std::uint32_t a, std::uint32_t b) { return idLess(a, b); });
}

std::optional<std::size_t> TimelineMomentBlock::find(std::string_view wanted, std::size_t from, std::size_t to) const {
    IdBuffer buffer;
    const auto idAt = [&](std::size_t place) { return idText(records_[place].id, buffer); };
    to = std::min(to, records_.size());
    if (byId_.size() == records_.size() && !records_.empty()) {
        // The places of one identifier ascend (the sort is stable): the first in range is it.
        for (auto found =
                 std::lower_bound(byId_.begin(), byId_.end(), wanted,
                                  [&](std::uint32_t place, std::string_view key) { return idAt(place) < key; });
             found != byId_.end() && idAt(*found) == wanted; ++found) {
            if (*found >= from && *found < to) return *found;
        }
        return std::nullopt;
    }
    for (std::size_t place = from; place < to; ++place) {
        if (idAt(place) == wanted) return place;
    }
    return std::nullopt;
}

bool TimelineMomentBlock::sameMoment(std::size_t index, const TimelineMomentBlock& other, std::size_t theirs) const {
    const Record& a = records_[index];
    const Record& b = other.records_[theirs];
    const auto sameText = [&](TextRef Record::*field) { return text(a.*field) == other.text(b.*field); };
    IdBuffer mine;
    IdBuffer their;
    if (a.capturedAtMs != b.capturedAtMs || a.isFavorite != b.isFavorite || a.hasAudioStart != b.hasAudioStart ||
        a.audioStartedAtMs != b.audioStartedAtMs)
        return false;
    if ((a.segment == noSegment) != (b.segment == noSegment)) return false;
    if (a.segment != noSegment &&
        (segments_.values[a.segment] != other.segments_.values[b.segment] || a.gopIndex != b.gopIndex ||
         a.keyframeIndex != b.keyframeIndex || a.frameCount != b.frameCount ||
         codecs_.values[a.codec] != other.codecs_.values[b.codec])) {
        return false;
    }
    return idText(a.id, mine) == other.idText(b.id, their) && sameText(&Record::imageArtifactId) &&
           sameText(&Record::audioArtifactId) && sameText(&Record::accessibilityArtifactId) &&
           sameText(&Record::windowTitle) && sameText(&Record::url) && sameText(&Record::document) &&
           sessions_.values[a.session] == other.sessions_.values[b.session] &&
           applications_.values[a.application] == other.applications_.values[b.application] &&
           stillOrigins_.values[a.stillOrigin] == other.stillOrigins_.values[b.stillOrigin];
}

TimelineMoments::Place TimelineMoments::locate(std::size_t index) const {
    if (index >= sharedCount_) return {&open_, index - sharedCount_, sharedApplications_};
    const auto after =
        std::upper_bound(shared_.begin(), shared_.end(), index,
                         [](std::size_t wanted, const SharedBlock& block) { return wanted < block.start; });
    const SharedBlock& block = *std::prev(after);
    return {block.block.get(), block.first + index - block.start, block.applicationBase};
}

void TimelineMoments::share(std::shared_ptr<const TimelineMomentBlock> block, std::size_t first, std::size_t count) {
    const std::uint32_t applications = block->applicationCount();
    sharedTextBytes_ += block->textBytes();
    shared_.push_back({.block = std::move(block),
                       .first = first,
                       .start = sharedCount_,
                       .count = count,
                       .applicationBase = sharedApplications_});
    sharedCount_ += count;
    sharedApplications_ += applications;
}

void TimelineMoments::shareOpenBlock() {
    open_.index();
    const std::size_t count = open_.size();
    share(std::make_shared<const TimelineMomentBlock>(std::exchange(open_, TimelineMomentBlock())), 0, count);
}

std::int64_t TimelineMoments::capturedAtMs(std::size_t index) const {
    const Place place = locate(index);
    return place.block->capturedAtMs(place.index);
}

bool TimelineMoments::isFavorite(std::size_t index) const {
    const Place place = locate(index);
    return place.block->isFavorite(place.index);
}

std::string TimelineMoments::id(std::size_t index) const {
    const Place place = locate(index);
    return place.block->id(place.index);
}

RecallTimelineKey TimelineMoments::key(std::size_t index) const {
    const Place place = locate(index);
    return place.block->key(place.index);
}

std::uint32_t TimelineMoments::applicationIndex(std::size_t index) const {
    const Place place = locate(index);
    return place.applicationBase + place.block->applicationIndex(place.index);
}

const TimelineApplication& TimelineMoments::application(std::size_t index) const {
    const Place place = locate(index);
    return place.block->application(place.index);
}

RecallMoment TimelineMoments::at(std::size_t index) const {
    const Place place = locate(index);
    return place.block->at(place.index);
}

std::optional<std::size_t> TimelineMoments::find(std::string_view wanted) const {
    // A block finds the first of its moments with the identifier: past the shared count, none is ours.
    for (const SharedBlock& block : shared_) {
        const auto place = block.block->find(wanted, block.first, block.first + block.count);
        if (place) return block.start + (*place - block.first);
    }
    const auto place = open_.find(wanted);
    if (place) return sharedCount_ + *place;
    return std::nullopt;
}

std::size_t TimelineMoments::textBytes() const {
    return sharedTextBytes_ + open_.textBytes();
}

void TimelineMoments::reserve(std::size_t moments, std::size_t textBytes) {
    open_.reserve(moments > sharedCount_ ? moments - sharedCount_ : 0,
                  textBytes > sharedTextBytes_ ? textBytes - sharedTextBytes_ : 0);
}

void TimelineMoments::push_back(const RecallMoment& moment) {
    open_.push_back(moment);
}

void TimelineMoments::append(const TimelineMoments& other, std::size_t first, std::size_t last) {
    for (const SharedBlock& block : other.shared_) {
        const std::size_t from = std::max(first, block.start);
        const std::size_t to = std::min(last, block.start + block.count);
        if (from < to) open_.append(*block.block, block.first + from - block.start, block.first + to - block.start);
    }
    const std::size_t from = std::max(first, other.sharedCount_);
    if (from < last) open_.append(other.open_, from - other.sharedCount_, last - other.sharedCount_);
}

void TimelineMoments::appendShared(const TimelineMoments& other, std::size_t first, std::size_t last) {
    if (first >= last) return;
    if (!open_.empty()) shareOpenBlock();
    for (const SharedBlock& block : other.shared_) {
        const std::size_t from = std::max(first, block.start);
        const std::size_t to = std::min(last, block.start + block.count);
        if (from < to) share(block.block, block.first + from - block.start, to - from);
    }
    const std::size_t from = std::max(first, other.sharedCount_);
    if (from < last) open_.append(other.open_, from - other.sharedCount_, last - other.sharedCount_);
}

void TimelineMoments::append(const TimelineMoments& other, std::span<const std::uint32_t> places) {
    if (other.shared_.empty()) {
        open_.append(other.open_, places);
        return;
    }
    // Runs of places within one block, each appended at once.
    std::vector<std::uint32_t> run;
    const TimelineMomentBlock* runBlock = nullptr;
    const auto flush = [&] {
        if (runBlock) open_.append(*runBlock, run);
        run.clear();
    };
    for (const std::uint32_t wanted : places) {
        const Place place = other.locate(wanted);
        if (place.block != runBlock) {
            flush();
            runBlock = place.block;
        }
        run.push_back(static_cast<std::uint32_t>(place.index));
    }
    flush();
}

TimelineMoments TimelineMoments::leading(std::size_t count) const {
    TimelineMoments lead;
    for (const SharedBlock& block : shared_) {
        if (block.start >= count) break;
        lead.share(block.block, block.first, std::min(block.count, count - block.start));
    }
    if (count > sharedCount_) lead.open_.append(open_, 0, std::min(count, size()) - sharedCount_);
    return lead;
}

void TimelineMoments::index() {
    if (open_.size() < sharedBlockMoments) {
        open_.index();
        return;
    }
    shareOpenBlock();
}

bool TimelineMoments::sameMoment(std::size_t index, const TimelineMoments& other, std::size_t theirs) const {
    const Place mine = locate(index);
    const Place their = other.locate(theirs);
    return mine.block->sameMoment(mine.index, *their.block, their.index);
}

std::size_t TimelineMoments::commonPrefix(const TimelineMoments& other) const {
    std::size_t same = 0;
    for (std::size_t block = 0; block < shared_.size() && block < other.shared_.size(); ++block) {
        const SharedBlock& mine = shared_[block];
        const SharedBlock& their = other.shared_[block];
        if (mine.block != their.block || mine.first != their.first) break;
        same += std::min(mine.count, their.count);
        if (mine.count != their.count) break;
    }
    const std::size_t end = std::min(size(), other.size());
    while (same < end && sameMoment(same, other, same)) ++same;
    return same;
}

bool TimelineMoments::operator==(const TimelineMoments& other) const {
    return size() == other.size() && commonPrefix(other) == size();
}

}  // namespace vantorel::recall_client
