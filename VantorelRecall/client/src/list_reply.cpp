#include "list_reply.hpp"

#include "envelope.hpp"
#include "field_codec.hpp"
#include "reply_json.hpp"
#include "vantorel/common/json_document_builder.hpp"

namespace vantorel::recall_client::detail {
namespace {

// Routes the reader's parts: those of each element of the top-level `data` list to a builder of
// that element alone, everything else (the list itself left empty) to the envelope's builder.
class ListReplyHandler final : public common::JsonHandler {
public:
    explicit ListReplyHandler(const ListElementSink& sink) : sink_(sink) {}

    nlohmann::json takeEnvelope() { return envelope_.take(); }
    [[nodiscard]] const std::optional<RecordDecodeError>& elementFault() const { return fault_; }

    common::JsonVerdict on_null() override {
        return scalar([](auto& b) { return b.on_null(); });
    }
    common::JsonVerdict on_boolean(bool value) override {
        return scalar([value](auto& b) { return b.on_boolean(value); });
    }
    common::JsonVerdict on_number(const common::JsonNumber& value) override {
        return scalar([&value](auto& b) { return b.on_number(value); });
    }
    common::JsonVerdict on_string(std::string_view value) override {
        return scalar([value](auto& b) { return b.on_string(value); });
    }
    common::JsonVerdict on_key(std::string_view key) override {
        if (inElement()) return element_.on_key(key);
        if (depth_ == 1) dataKey_ = key == "data";
        return envelope_.on_key(key);
    }
    common::JsonVerdict on_begin_object() override {
        return open([](auto& b) { return b.on_begin_object(); }, false);
    }
    common::JsonVerdict on_begin_array() override {
        return open([](auto& b) { return b.on_begin_array(); }, true);
    }
    common::JsonVerdict on_end_object() override {
        return close([](auto& b) { return b.on_end_object(); });
    }
    common::JsonVerdict on_end_array() override {
        return close([](auto& b) { return b.on_end_array(); });
    }

private:
    // Inside the list, at an element or deeper.
    [[nodiscard]] bool inElement() const { return inData_ && depth_ >= 2; }

    template <class Part>
    common::JsonVerdict scalar(Part part) {
        if (!inElement()) return part(envelope_);
        auto verdict = part(element_);
        if (element_.complete()) takeElement();
        return verdict;
    }
    template <class Part>
    common::JsonVerdict open(Part part, bool isArray) {
        if (inElement()) {
            ++depth_;
            return part(element_);
        }
        if (depth_ == 1 && dataKey_ && isArray) inData_ = true;
        dataKey_ = false;
        ++depth_;
        return part(envelope_);
    }
    template <class Part>
    common::JsonVerdict close(Part part) {
        --depth_;
        if (!inElement()) {
            if (depth_ == 1) inData_ = false;
            return part(envelope_);
        }
        auto verdict = part(element_);
        if (element_.complete()) takeElement();
        return verdict;
    }
    void takeElement() {
        const auto element = element_.take();
        const std::size_t index = index_++;
        if (fault_) return;
        if (element.is_null()) {
            fault_ = at_index(index, failure("null"));
            return;
        }
        if (auto taken = sink_(element); !taken) fault_ = at_index(index, std::move(taken.error()));
    }

    const ListElementSink& sink_;
    common::JsonDocumentBuilder envelope_;
    common::JsonDocumentBuilder element_;
    // Containers open around the part being read; the envelope's own members stand at 1.
    std::size_t depth_ = 0;
    // The member being read at the top level is `data`.
    bool dataKey_ = false;
    // The reader is inside the `data` list.
    bool inData_ = false;
    std::size_t index_ = 0;
    std::optional<RecordDecodeError> fault_;
};

}  // namespace

ClientResult<std::optional<nlohmann::json>> read_list_reply(std::string_view line, const ListElementSink& sink) {
    ListReplyHandler handler(sink);
    common::StrictJsonReader reader(line);
    if (auto read = reader.read_value(handler); !read) return std::unexpected(ClientError(std::move(read.error())));
    if (auto end = reader.expect_end(); !end) return std::unexpected(ClientError(std::move(end.error())));
    auto reply = checked_reply_json(handler.takeEnvelope());
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto envelope = decode_envelope_value(std::move(*reply));
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    auto data = accepted_data(std::move(*envelope));
    if (!data) return std::unexpected(std::move(data.error()));
    if (!*data) return std::unexpected(DaemonClientError::missingData());
    if (!(*data)->is_array()) return std::move(*data);
    if (handler.elementFault()) return std::unexpected(ClientError(*handler.elementFault()));
    return std::optional<nlohmann::json>{};
}

}  // namespace vantorel::recall_client::detail
