// The listed moments of a whole timeline in a compact form: one small fixed record a moment
// (capture time, favourite flag, packed-segment place, references into the tables below), the
// few values many moments share (session, application, segment, codec, still origin) interned
// once, and every moment's own strings (identifier, artifact ids, title, address, document) back
// to back in one byte arena, where a value equal to the moment before's is held once and an
// identifier in the UUID form the daemon gives moments takes its 16 bytes. A year of
// moments is a few hundred bytes each instead of the kilobyte a vector of RecallMoment costs in
// string and optional overhead. The text of a moment (OCR, transcript) is never held: `at` gives
// the moment as the lean listing has it.
// Threading: a plain value; built on one thread, then read from any once shared as const.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/recall_client/recall_records.hpp"

namespace vantorel::recall_client {

// What the timeline groups runs by: the application a moment was captured in.
struct TimelineApplication {
    std::optional<std::string> name;
    std::optional<std::string> bundleIdentifier;

    bool operator==(const TimelineApplication&) const = default;
};

// One run of listed moments stored flat: what a TimelineMoments is made of.
class TimelineMomentBlock {
public:
    TimelineMomentBlock() = default;
    // The moments in the order given.
    explicit TimelineMomentBlock(std::span<const RecallMoment> moments);

    [[nodiscard]] std::size_t size() const { return records_.size(); }
    [[nodiscard]] bool empty() const { return records_.empty(); }
    [[nodiscard]] std::int64_t capturedAtMs(std::size_t index) const { return records_[index].capturedAtMs; }
    [[nodiscard]] bool isFavorite(std::size_t index) const { return records_[index].isFavorite; }
    [[nodiscard]] std::string id(std::size_t index) const;
    [[nodiscard]] RecallTimelineKey key(std::size_t index) const;
    // Equal indices mean the same application; different ones may still name the same.
    [[nodiscard]] std::uint32_t applicationIndex(std::size_t index) const { return records_[index].application; }
    [[nodiscard]] const TimelineApplication& application(std::size_t index) const;
    [[nodiscard]] std::uint32_t applicationCount() const {
        return static_cast<std::uint32_t>(applications_.values.size());
    }
    // The moment as listed, without its text.
    [[nodiscard]] RecallMoment at(std::size_t index) const;
    // The first place in [from, to) of the moment with this identifier. After index() a binary
    // search, else a scan.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view id, std::size_t from = 0,
                                                  std::size_t to = SIZE_MAX) const;

    // The bytes the moments' own strings take, to reserve for a list made of this one.
    [[nodiscard]] std::size_t textBytes() const { return arena_.size(); }
    void reserve(std::size_t moments, std::size_t textBytes);
    // The moment's text, if any, is left out.
    void push_back(const RecallMoment& moment);
    // Moments [first, last) of `other`, in their order.
    void append(const TimelineMomentBlock& other, std::size_t first, std::size_t last);
    // The moments at `places` of `other`, in that order.
    void append(const TimelineMomentBlock& other, std::span<const std::uint32_t> places);
    // Builds the identifier index that find() searches; the block must not change after it.
    void index();

    // The moment at `index` of this block and `theirs` of `other` are listed alike.
    [[nodiscard]] bool sameMoment(std::size_t index, const TimelineMomentBlock& other, std::size_t theirs) const;

private:
    // An offset into the arena, where a varint length and the bytes are; `none` for no value.
    // An identifier's offset with `uuidBytes` set is where its 16 bytes are.
    using TextRef = std::uint32_t;
    static constexpr TextRef none = 0xffff'ffffU;
    static constexpr TextRef uuidBytes = 0x8000'0000U;
    // Room for the text of an identifier held as UUID bytes.
    using IdBuffer = std::array<char, 36>;
    static bool heldAsUuid(TextRef ref) { return ref != none && (ref & uuidBytes) != 0; }
    static constexpr std::uint32_t noSegment = 0xffff'ffffU;
    // How many distinct values a table may hold: its places must fit the record's fields.
    static constexpr std::uint32_t anyPlaces = 0xffff'ffffU;
    static constexpr std::uint32_t sessionPlaces = 1U << 30;
    static constexpr std::uint32_t smallPlaces = 0xffU;

    // 64 bytes: a million moments are 64 MB of records.
    struct Record {
        std::int64_t capturedAtMs = 0;
        std::int64_t audioStartedAtMs = 0;  // when hasAudioStart
        TextRef id = none;
        TextRef imageArtifactId = none;
        TextRef audioArtifactId = none;
        TextRef accessibilityArtifactId = none;
        TextRef windowTitle = none;
        TextRef url = none;
        TextRef document = none;
        std::uint32_t session : 30 = 0;
        std::uint32_t isFavorite : 1 = 0;
        std::uint32_t hasAudioStart : 1 = 0;
        std::uint32_t application = 0;
        std::uint32_t segment = noSegment;
        std::uint16_t gopIndex = 0;
        std::uint16_t keyframeIndex = 0;
        std::uint16_t frameCount = 0;
        std::uint8_t codec = 0;
        std::uint8_t stillOrigin = 0;
    };
    static_assert(sizeof(Record) == 64);

    // The strings a moment may share with the one before it; identifiers never repeat.
    static constexpr TextRef Record::*sharedFields[] = {&Record::imageArtifactId,
                                                        &Record::audioArtifactId,
                                                        &Record::accessibilityArtifactId,
                                                        &Record::windowTitle,
                                                        &Record::url,
                                                        &Record::document};

    struct ApplicationHash {
        std::size_t operator()(const TimelineApplication& application) const noexcept;
    };
    // Values many moments share, each held once, in fewer than `placeLimit` places.
    template <class Value, std::uint32_t placeLimit, class Hash = std::hash<Value>>
    struct Interned {
        std::vector<Value> values;
        std::unordered_map<Value, std::uint32_t, Hash> places;
        // Throws std::length_error for a value past the limit.
        std::uint32_t add(const Value& value);
    };

    // Appends other's moment at place(i) for i in [0, count).
    template <class Place>
    void appendEach(const TimelineMomentBlock& other, std::size_t count, Place place);
    [[nodiscard]] std::optional<std::string_view> text(TextRef ref) const;
    TextRef store(std::optional<std::string_view> value);
    TextRef storeId(std::string_view id);
    // The identifier at `ref`, written into `buffer` when it is held as UUID bytes.
    [[nodiscard]] std::string_view idText(TextRef ref, IdBuffer& buffer) const;
    [[nodiscard]] bool idLess(std::size_t a, std::size_t b) const;
    // A value equal to the last moment's `field` shares its bytes: a run of moments of one window
    // or one audio segment holds its title, address and artifact ids once.
    TextRef storeShared(std::optional<std::string_view> value, TextRef Record::*field);

    std::vector<Record> records_;
    std::vector<char> arena_;
    Interned<std::string, sessionPlaces> sessions_;
    Interned<TimelineApplication, anyPlaces, ApplicationHash> applications_;
    Interned<std::string, anyPlaces> segments_;
    Interned<std::string, smallPlaces> codecs_;
    Interned<std::string, smallPlaces> stillOrigins_;
    // Record places in identifier order, once index() ran.
    std::vector<std::uint32_t> byId_;
};

// The listed moments of a timeline as a few blocks: the leading ones shared, never changed, with
// the lists this one was spliced from, and an open block it appends to. A refresh that splices
// a new tail onto a year of moments copies the tail only, not the year.
class TimelineMoments {
public:
    TimelineMoments() = default;
    // The moments in the order given.
    explicit TimelineMoments(std::span<const RecallMoment> moments) : open_(moments) {}

    [[nodiscard]] std::size_t size() const { return sharedCount_ + open_.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] std::int64_t capturedAtMs(std::size_t index) const;
    [[nodiscard]] bool isFavorite(std::size_t index) const;
    [[nodiscard]] std::string id(std::size_t index) const;
    [[nodiscard]] RecallTimelineKey key(std::size_t index) const;
    // Equal indices mean the same application; different ones may still name the same.
    [[nodiscard]] std::uint32_t applicationIndex(std::size_t index) const;
    [[nodiscard]] const TimelineApplication& application(std::size_t index) const;
    // The moment as listed, without its text.
    [[nodiscard]] RecallMoment at(std::size_t index) const;
    // The place of the moment with this identifier. After index() a binary search, else a scan.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view id) const;

    // The bytes the moments' own strings take, to reserve for a list made of this one.
    [[nodiscard]] std::size_t textBytes() const;
    // Room for `moments` moments in all, holding `textBytes` of strings in all.
    void reserve(std::size_t moments, std::size_t textBytes);
    // The moment's text, if any, is left out.
    void push_back(const RecallMoment& moment);
    // Moments [first, last) of `other`, in their order.
    void append(const TimelineMoments& other, std::size_t first, std::size_t last);
    // The same, sharing the blocks `other` shares rather than copying their moments (only its
    // open block's are copied, fewer than sharedBlockMoments once it is indexed), so a splice in
    // the middle of a year of moments costs what it puts in. The moments appended before are
    // indexed and shared as a block of their own.
    void appendShared(const TimelineMoments& other, std::size_t first, std::size_t last);
    // The moments at `places` of `other`, in that order.
    void append(const TimelineMoments& other, std::span<const std::uint32_t> places);
    // This list's first `count` moments, sharing its blocks rather than copying them.
    [[nodiscard]] TimelineMoments leading(std::size_t count) const;
    // Builds the identifier index that find() searches; the list must not change after it.
    void index();

    // The moment at `index` of this list and `theirs` of `other` are listed alike.
    [[nodiscard]] bool sameMoment(std::size_t index, const TimelineMoments& other, std::size_t theirs) const;
    // How many leading moments this list and `other` list alike. Moments held in the same shared
    // block are alike without a look, so a list spliced from another costs its new moments only.
    [[nodiscard]] std::size_t commonPrefix(const TimelineMoments& other) const;
    bool operator==(const TimelineMoments& other) const;

private:
    // An open block this long is shared once indexed, so the next splice keeps it.
    static constexpr std::size_t sharedBlockMoments = 4'096;

    struct SharedBlock {
        std::shared_ptr<const TimelineMomentBlock> block;
        // `count` of the block's moments from `first` on are this list's moments from `start` on.
        std::size_t first = 0;
        std::size_t start = 0;
        std::size_t count = 0;
        // Added to the block's application places, so places stay apart across blocks.
        std::uint32_t applicationBase = 0;
    };
    struct Place {
        const TimelineMomentBlock* block = nullptr;
        std::size_t index = 0;
        std::uint32_t applicationBase = 0;
    };
    [[nodiscard]] Place locate(std::size_t index) const;
    // The open block must be empty.
    void share(std::shared_ptr<const TimelineMomentBlock> block, std::size_t first, std::size_t count);
    // The open block indexed and shared, leaving it empty.
    void shareOpenBlock();

    std::vector<SharedBlock> shared_;
    std::size_t sharedCount_ = 0;
    std::size_t sharedTextBytes_ = 0;
    std::uint32_t sharedApplications_ = 0;
    TimelineMomentBlock open_;
};

}  // namespace vantorel::recall_client
