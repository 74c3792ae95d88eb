// One control request as the application sends it: the request type and every field a
// request can carry, each absent unless set. encodeLine() writes the fields that are present,
// in declaration order, as one compact JSON object followed by one line feed.
// Threading: a plain value owned by one caller.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/common/exclusion_rules.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client {

struct WireRequest {
    explicit WireRequest(std::string requestType) : type(std::move(requestType)) {}

    std::string type;
    std::optional<std::string> sessionID;
    std::optional<std::int64_t> centerMs;
    std::optional<std::int64_t> limit;
    std::optional<std::string> artifactID;
    std::optional<std::string> momentID;
    std::optional<std::string> query;
    std::optional<std::string> question;
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    std::optional<std::int64_t> sinceMs;
    // The timeline reads' lean form: the moments come without their OCR and transcript text.
    std::optional<bool> withoutText;
    std::optional<std::int64_t> dayMs;
    std::optional<std::int64_t> beforeMs;
    std::optional<std::string> beforeID;
    std::optional<std::int64_t> atMs;
    std::optional<bool> recordAudio;
    std::optional<std::string> reason;
    std::optional<bool> paused;
    std::optional<std::string> packID;
    // Left out of the line when empty as well as when absent.
    std::optional<std::vector<std::string>> packIDs;
    std::optional<std::string> segmentID;
    std::optional<std::uint16_t> gopIndex;
    std::optional<std::string> gopMode;
    std::optional<std::int64_t> maxEdge;
    // Each given kind's list under the kind's stored key.
    common::ExclusionChanges exclusions;
    std::optional<std::string> historyScope;
    std::optional<std::string> llmProvider;
    std::optional<std::string> llmBaseUrl;
    std::optional<std::string> llmModel;
    // A secret: wiped when the request is released.
    std::optional<common::SecureString> llmApiKey;
    std::optional<std::uint64_t> storageLimitBytes;
    std::optional<std::string> uiLanguage;
    std::optional<std::string> summaryLanguage;
    std::optional<std::string> modelDownloadEndpoint;
    std::optional<std::string> provider;
    std::optional<std::string> baseUrl;
    std::optional<std::string> conversationID;
    std::optional<std::string> message;

    // The request line, line feed included. It may hold the API key, so it is a wiped buffer;
    // nothing ever logs it. Fails on a text that is not valid UTF-8.
    [[nodiscard]] std::expected<common::SecureString, RequestEncodeError> encodeLine() const;

    bool operator==(const WireRequest&) const = default;
};

}  // namespace vantorel::recall_client
