#include "record_fields.hpp"

#include <algorithm>

namespace vantorel::protocol::detail {

void CompactWriter::write_null(std::string& out, const void* /*value*/) {
    out += "null";
}

void CompactWriter::close_into(std::string& out) {
    std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    out.push_back('{');
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(out, members_[i].key);
        out.push_back(':');
        members_[i].write(out, members_[i].value);
    }
    out.push_back('}');
}

void IndentedWriter::begin_entry() {
    if (wrote_entry_) out_.push_back(',');
    wrote_entry_ = true;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void IndentedWriter::close(char bracket) {
    if (wrote_entry_) {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth_ - 1) * 2, ' ');
    }
    out_.push_back(bracket);
}

void IndentedWriter::write_generic(std::string& out, int depth, const JsonValue& value) {
    if (value.is_object()) {
        out.push_back('{');
        IndentedWriter members(out, depth + 1);
        for (const auto& [key, member] : value.items()) {
            members.field(key, member);
        }
        members.close('}');
    } else if (value.is_array()) {
        write_elements(out, depth, value);
    } else {
        append_compact_json(out, value);
    }
}

}  // namespace vantorel::protocol::detail

namespace vantorel::protocol {

std::string to_indented_json(const JsonValue& value) {
    return detail::indented_text(value);
}

}  // namespace vantorel::protocol
