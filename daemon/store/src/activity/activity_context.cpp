#include "vantorel/store/activity/activity_context.hpp"

#include <vector>

#include "activity/snapshot_reading.hpp"
#include "vantorel/common/file_location.hpp"

namespace vantorel::store {

namespace {

using common::is_file_location;
using detail::nonempty;
using Json = nlohmann::json;

struct ContextNode {
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> document;
    std::vector<ContextNode> children;
};

struct ContextHeader {
    bool private_browsing = false;
    ActivityContext context;
    std::optional<ContextNode> root;
};

ContextNode read_context_node(const Json& object) {
    ContextNode node{
        .role = detail::text_member(object, "role"),
        .title = detail::text_member(object, "title"),
        .url = detail::text_member(object, "url"),
        .document = detail::text_member(object, "document"),
        .children = {},
    };
    for (const Json* child : detail::object_array_member(object, "children"))
        node.children.push_back(read_context_node(*child));
    return node;
}

std::optional<ContextHeader> read_context_header(std::string_view bytes) {
    const auto object = detail::read_snapshot_object(bytes);
    if (!object) return std::nullopt;
    try {
        ContextHeader header;
        header.private_browsing = detail::flag_member_or(*object, "private_browsing", false);
        header.context = {
            .application_name = detail::text_member(*object, "application_name"),
            .bundle_identifier = detail::text_member(*object, "bundle_identifier"),
            .window_title = detail::text_member(*object, "window_title"),
            .url = detail::text_member(*object, "url"),
            .document = detail::text_member(*object, "document"),
        };
        if (const Json* root = detail::object_member(*object, "root")) header.root = read_context_node(*root);
        return header;
    } catch (const detail::UnreadableSnapshot&) {
        return std::nullopt;
    }
}

bool is_web_content_role(const std::optional<std::string>& role) {
    return role == "AXWebArea" || role == "AXBrowser" || role == "AXDocument" || role == "AXWebDocument";
}

// `url_locked`: the address came from the header or a web-content node and is final.
void fill_context_from_tree(ActivityContext& context, const ContextNode& node, bool& url_locked) {
    if (auto address = nonempty(node.url); address && !is_file_location(*address)) {
        if (is_web_content_role(node.role)) {
            if (!url_locked) {
                context.url = std::move(address);
                url_locked = true;
            }
        } else if (!context.url) {
            context.url = std::move(address);
        }
    }
    if (!context.document) {
        std::optional<std::string> candidate = node.document;
        if (!candidate && node.url && is_file_location(*node.url)) candidate = node.url;
        if (auto document = classify_document(candidate)) context.document = std::move(document);
    }
    if (node.role && !context.window_title && (node.role == "AXWindow" || node.role == "AXStandardWindow") &&
        node.title) {
        context.window_title = nonempty(node.title);
    }
    for (const ContextNode& child : node.children) fill_context_from_tree(context, child, url_locked);
}

}  // namespace

std::optional<std::string> classify_document(const std::optional<std::string>& text) {
    auto kept = nonempty(text);
    if (!kept || kept->starts_with("http://") || kept->starts_with("https://")) return std::nullopt;
    if (kept->starts_with('/')) return "file://" + *kept;
    return kept;
}

ActivityContext parse_accessibility_context(std::string_view snapshot_bytes) {
    auto header = read_context_header(snapshot_bytes);
    if (!header) return {};
    ActivityContext context{
        .application_name = nonempty(header->context.application_name),
        .bundle_identifier = nonempty(header->context.bundle_identifier),
        .window_title = nonempty(header->context.window_title),
        .url = nonempty(header->context.url),
        .document = classify_document(header->context.document),
    };
    if (context.url && is_file_location(*context.url)) context.url.reset();
    if (header->root) {
        bool url_locked = context.url.has_value();
        fill_context_from_tree(context, *header->root, url_locked);
    }
    if (header->private_browsing) context.url.reset();
    return context;
}

ActivityContext merge_activity_context(ActivityContext context, const std::optional<std::string>& application_name,
                                       const std::optional<std::string>& bundle_identifier) {
    if (auto name = nonempty(application_name)) context.application_name = std::move(name);
    if (auto bundle = nonempty(bundle_identifier)) context.bundle_identifier = std::move(bundle);
    return context;
}

}  // namespace vantorel::store
