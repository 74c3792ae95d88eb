#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vantorel/accessibility/fixture_tree.hpp"
#include "vantorel/shim_accessibility/accessibility_tree_encoder.hpp"

namespace vantorel::shim_accessibility {
namespace {

namespace ax = accessibility;
using ax::fixture_element;
using ax::FixtureElement;

std::shared_ptr<FixtureElement> with(std::shared_ptr<FixtureElement> element, std::string_view name,
                                     ax::AttributeValue value) {
    element->set(std::string(name), std::move(value));
    return element;
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

TEST(TextRules, Nonempty) {
    EXPECT_EQ(nonempty(std::nullopt), std::nullopt);
    EXPECT_EQ(nonempty(std::string("   \n\t")), std::nullopt);
    EXPECT_EQ(nonempty(std::string("\u3000 Title \n")), "Title");
}

TEST(TextRules, ShortenedCountsUserPerceivedCharacters) {
    EXPECT_EQ(shortened(repeated("a", 80), 80), repeated("a", 80));
    EXPECT_EQ(shortened(repeated("a", 100), 80), repeated("a", 79) + "\u2026");
    // "e" with a combining acute accent is one character of two scalars.
    EXPECT_EQ(shortened(repeated("e\u0301", 81), 80), repeated("e\u0301", 79) + "\u2026");
    EXPECT_EQ(shortened(repeated("x", 281), 280), repeated("x", 279) + "\u2026");
}

TEST(TextRules, NormalizedDocument) {
    const auto directory = std::filesystem::temp_directory_path();
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {"  ", std::nullopt},
        {"https://example.org/a", std::nullopt},
        {"http://example.org/a", std::nullopt},
        {" file:///tmp/a.txt ", "file:///tmp/a.txt"},
        {"untitled", "untitled"},
        {"/Users/ann/My Notes.txt", "file:///Users/ann/My%20Notes.txt"},
        {"/tmp/caf\u00e9#1?.md", "file:///tmp/caf%C3%A9%231%3F.md"},
        {directory.string(), "file://" + directory.string() + "/"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalized_document(input), expected) << input.value_or("<absent>");
    }
}

TEST(TextRules, ClassifiedUrlAndLocationString) {
    EXPECT_EQ(classified_url(std::string("file:///a")), std::nullopt);
    EXPECT_EQ(classified_url(std::string("/a/b")), std::nullopt);
    EXPECT_EQ(classified_url(std::string("//host/share")), "//host/share");
    EXPECT_EQ(classified_url(std::string("https://a.example/")), "https://a.example/");

    EXPECT_EQ(location_string(ax::AttributeValue{ax::Url{" https://a.example/ \n"}}), "https://a.example/");
    EXPECT_EQ(location_string(ax::AttributeValue{ax::Url{"  "}}), std::nullopt);
    EXPECT_EQ(location_string(ax::AttributeValue{std::string(" x ")}), "x");
    EXPECT_EQ(location_string(ax::AttributeValue{ax::Number{3}}), "3");
    EXPECT_EQ(location_string(ax::AttributeValue{ax::Point{1, 2}}), std::nullopt);
    EXPECT_EQ(location_string(std::nullopt), std::nullopt);
}

TEST(AccessibilityTreeEncoder, EncodesNodesDepthFirstWithTheirAttributes) {
    auto root = fixture_element("AXApplication", "Editor");
    auto window = with(with(fixture_element("AXWindow", "Draft"), ax::attribute::position, ax::Point{10, 20}),
                       ax::attribute::size, ax::Size{640.5, 480});
    auto field = fixture_element("AXTextField", "Name");
    field->set(std::string(ax::attribute::value), std::string(" Ada "))
        .set(std::string(ax::attribute::description), std::string("person"))
        .set(std::string(ax::attribute::identifier), std::string("name-field"));
    auto check = with(fixture_element("AXCheckBox", "Remember"), ax::attribute::value, ax::Number{1});
    window->add_child(field).add_child(check);
    root->add_child(window);

    AccessibilityTreeEncoder encoder;
    AccessibilityNode node = encoder.encode(*root);

    EXPECT_EQ(node.role, "AXApplication");
    ASSERT_EQ(node.children.size(), 1u);
    const AccessibilityNode& window_node = node.children[0];
    EXPECT_EQ(window_node.frame, (AccessibilityFrame{10, 20, 640.5, 480}));
    ASSERT_EQ(window_node.children.size(), 2u);
    EXPECT_EQ(window_node.children[0].value, " Ada ");  // node texts are kept as read
    EXPECT_EQ(window_node.children[0].node_description, "person");
    EXPECT_EQ(window_node.children[0].identifier, "name-field");
    EXPECT_EQ(window_node.children[1].value, "1");
    EXPECT_FALSE(window_node.children[1].frame);
    EXPECT_EQ(encoder.window_title(), "Draft");
    EXPECT_EQ(encoder.visible_texts(), std::vector<std::string>{"Name"});  // a check box bears no text
    EXPECT_FALSE(encoder.truncated());
    EXPECT_EQ(encoder.node_count(), 4);
}

TEST(AccessibilityTreeEncoder, ElementLimitMakesStubsAndKeepsSiblingListsWhole) {
    auto make_flat = [](int children) {
        auto root = fixture_element("AXApplication");
        for (int i = 0; i < children; ++i) {
            root->add_child(with(fixture_element("AXStaticText", "t" + std::to_string(i)), ax::attribute::subrole,
                                 std::string("AXSub")));
        }
        return root;
    };
    {
        auto root = make_flat(19999);
        AccessibilityTreeEncoder encoder;
        AccessibilityNode node = encoder.encode(*root);
        EXPECT_FALSE(encoder.truncated());
        EXPECT_EQ(node.children.back().title, "t19998");
    }
    {
        auto root = make_flat(20001);
        AccessibilityTreeEncoder encoder;
        AccessibilityNode node = encoder.encode(*root);
        EXPECT_TRUE(encoder.truncated());
        ASSERT_EQ(node.children.size(), 20001u);
        EXPECT_EQ(node.children[19998].title, "t19998");  // element 20000: read fully
        const AccessibilityNode& stub = node.children[19999];
        EXPECT_EQ(stub.role, "AXStaticText");
        EXPECT_EQ(stub.subrole, "AXSub");
        EXPECT_EQ(stub.title, std::nullopt);
        EXPECT_TRUE(stub.children.empty());
        EXPECT_FALSE(stub.value_redacted);
        EXPECT_EQ(node.children[20000].title, std::nullopt);
        EXPECT_EQ(encoder.node_count(), 20002);
    }
}

TEST(AccessibilityTreeEncoder, AnElementMetAgainIsAStub) {
    auto root = fixture_element("AXApplication");
    auto first = std::make_shared<FixtureElement>(77);
    first->set("AXRole", std::string("AXButton")).set("AXTitle", std::string("OK"));
    auto twin = std::make_shared<FixtureElement>(77);
    twin->set("AXRole", std::string("AXGroup")).set("AXTitle", std::string("never read"));
    twin->add_child(fixture_element("AXButton", "below the twin"));
    root->add_child(first).add_child(twin);

    AccessibilityTreeEncoder encoder;
    AccessibilityNode node = encoder.encode(*root);
    EXPECT_TRUE(encoder.truncated());
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0].title, "OK");
    EXPECT_EQ(node.children[1].role, "AXGroup");
    EXPECT_EQ(node.children[1].title, std::nullopt);
    EXPECT_TRUE(node.children[1].children.empty());
    EXPECT_FALSE(twin->was_read(ax::attribute::title));
    EXPECT_FALSE(twin->was_read(ax::attribute::children));
}

TEST(AccessibilityTreeEncoder, DeepChainIsWalkedWithoutRecursion) {
    auto root = fixture_element("AXGroup");
    auto tail = root;
    for (int i = 0; i < 19999; ++i) {
        auto next = fixture_element("AXGroup");
        tail->add_child(next);
        tail = next;
    }
    tail->add_child(fixture_element("AXHeading", "bottom"));  // element 20001: a stub
    AccessibilityTreeEncoder encoder;
    AccessibilityNode node = encoder.encode(*root);
    EXPECT_TRUE(encoder.truncated());
    EXPECT_TRUE(encoder.headings().empty());
    int depth = 0;
    for (const AccessibilityNode* at = &node; !at->children.empty(); at = &at->children[0]) ++depth;
    EXPECT_EQ(depth, 20000);
}

TEST(AccessibilityTreeEncoder, SecureFieldIsNeverReadForValueLocationOrDocument) {
    auto root = fixture_element("AXWindow", "Sign in");
    auto password = fixture_element("AXTextField", "Password");
    password->set("AXSubrole", std::string("AXSecureTextField"))
        .set("AXValue", std::string("hunter2"))
        .set("AXURL", ax::Url{"https://secret.example/"})
        .set("AXDocument", std::string("/secret"))
        .set("AXFocused", ax::Number{1})
        .set("AXSelectedText", std::string("hunt"));
    root->add_child(password);

    AccessibilityTreeEncoder encoder;
    AccessibilityNode node = encoder.encode(*root);
    const AccessibilityNode& field = node.children.at(0);
    EXPECT_TRUE(field.value_redacted);
    EXPECT_EQ(field.value, std::nullopt);
    EXPECT_EQ(field.url, std::nullopt);
    EXPECT_EQ(field.document, std::nullopt);
    EXPECT_EQ(field.title, "Password");
    for (auto name : {"AXValue", "AXURL", "URL", "AXAddress", "AXDocument", "Document", "AXSelectedText"}) {
        EXPECT_FALSE(password->was_read(name)) << name;
    }
    EXPECT_EQ(encoder.focused_role(), "AXTextField");
    EXPECT_EQ(encoder.focused_title(), "Password");
    EXPECT_EQ(encoder.focused_value(), std::nullopt);
    EXPECT_EQ(encoder.selected_text(), std::nullopt);
    EXPECT_EQ(encoder.visible_texts(), std::vector<std::string>{"Password"});
    EXPECT_EQ(encoder.url(), std::nullopt);
}

TEST(AccessibilityTreeEncoder, WebAddressesAndDocuments) {
    struct Case {
        std::string name;
        std::vector<std::shared_ptr<FixtureElement>> children;
        std::optional<std::string> url;
        std::optional<std::string> document;
    };
    auto link = [](std::string address) { return with(fixture_element("AXLink", "l"), "AXURL", ax::Url{address}); };
    auto web_area = [](std::string address) { return with(fixture_element("AXWebArea"), "AXURL", ax::Url{address}); };
    const std::vector<Case> cases{
        {"link first, then a web area replaces it, a second web area does not",
         {link("https://link.example/"), web_area("https://page.example/"), web_area("https://second.example/")},
         "https://page.example/",
         std::nullopt},
        {"a later link does not replace the web area",
         {web_area("https://page.example/"), link("https://link.example/")},
         "https://page.example/",
         std::nullopt},
        {"a file URL of a web area is the document",
         {web_area("file:///home/ann/page.html")},
         std::nullopt,
         "file:///home/ann/page.html"},
        {"a path is the document as a file URL",
         {with(fixture_element("AXGroup"), "AXURL", std::string("/home/ann/a b.txt"))},
         std::nullopt,
         "file:///home/ann/a%20b.txt"},
        {"a web address is never a document",
         {with(fixture_element("AXGroup"), "AXDocument", std::string("https://x.example/"))},
         std::nullopt,
         std::nullopt},
        {"the first document wins",
         {with(fixture_element("AXGroup"), "AXDocument", std::string("file:///first")),
          with(fixture_element("AXGroup"), "Document", std::string("file:///second"))},
         std::nullopt,
         "file:///first"},
        {"the location attributes are tried in order",
         {with(with(fixture_element("AXGroup"), "URL", std::string("https://b.example/")), "AXAddress",
               std::string("https://c.example/"))},
         "https://b.example/",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = fixture_element("AXWindow");
        for (const auto& child : c.children) root->add_child(child);
        AccessibilityTreeEncoder encoder;
        AccessibilityNode node = encoder.encode(*root);
        EXPECT_EQ(encoder.url(), c.url);
        EXPECT_EQ(encoder.document(), c.document);
    }

    auto root = fixture_element("AXWindow");
    root->add_child(web_area("file:///home/ann/page.html"));
    AccessibilityTreeEncoder encoder;
    AccessibilityNode node = encoder.encode(*root);
    EXPECT_EQ(node.children[0].url, std::nullopt);
}

TEST(AccessibilityTreeEncoder, HeadingsAndVisibleTexts) {
    auto root = fixture_element("AXWindow", "   ");
    for (int i = 1; i <= 9; ++i) root->add_child(fixture_element("AXHeading", "Heading " + std::to_string(i)));
    root->add_child(fixture_element("AXHeading", "Heading 1"));
    root->add_child(fixture_element("AXHeading", "   "));
    auto by_subrole = fixture_element("AXGroup", "by subrole");
    by_subrole->set("AXSubrole", std::string("AXHeading"));

    auto second = fixture_element("AXWindow");
    auto empty_title = with(fixture_element("AXHeading", ""), "AXValue", std::string("  from value  "));
    second->add_child(empty_title).add_child(by_subrole);
    second->add_child(fixture_element("AXHeading", repeated("h", 100)));
    for (int i = 1; i <= 17; ++i) second->add_child(fixture_element("AXStaticText", "text " + std::to_string(i)));
    second->add_child(fixture_element("AXStaticText", "text 1"));
    second->add_child(fixture_element("AXButton", "not text-bearing"));
    // Canonically equivalent spellings count once.
    auto composed = fixture_element("AXLink", "caf\u00e9");
    auto decomposed = fixture_element("AXTextArea", "cafe\u0301");

    {
        AccessibilityTreeEncoder encoder;
        (void)encoder.encode(*root);
        EXPECT_EQ(encoder.window_title(), "   ");  // window titles are not trimmed
        ASSERT_EQ(encoder.headings().size(), 8u);
        EXPECT_EQ(encoder.headings().front(), "Heading 1");
        EXPECT_EQ(encoder.headings().back(), "Heading 8");
    }
    {
        AccessibilityTreeEncoder encoder;
        (void)encoder.encode(*second);
        EXPECT_EQ(encoder.headings(),
                  (std::vector<std::string>{"from value", "by subrole", repeated("h", 79) + "\u2026"}));
        ASSERT_EQ(encoder.visible_texts().size(), 16u);
        EXPECT_EQ(encoder.visible_texts().back(), "text 16");
    }
    {
        auto third = fixture_element("AXWindow");
        third->add_child(composed).add_child(decomposed);
        AccessibilityTreeEncoder encoder;
        (void)encoder.encode(*third);
        EXPECT_EQ(encoder.visible_texts(), std::vector<std::string>{"caf\u00e9"});
    }
}

TEST(AccessibilityTreeEncoder, FocusIsTheFirstFocusedElementWithARole) {
    auto root = fixture_element("AXWindow");
    auto blank =
        with(with(fixture_element("  ", "ignored"), "AXFocused", ax::Number{1}), "AXValue", std::string("ignored too"));
    auto editor = fixture_element("AXTextArea", " Body ");
    editor->set("AXFocused", ax::Number{1})
        .set("AXValue", repeated("v", 281))
        .set("AXSelectedText", std::string("  the selected words  "));
    auto later = with(fixture_element("AXButton", "later"), "AXFocused", ax::Number{1});
    auto unfocused = with(fixture_element("AXButton", "off"), "AXFocused", ax::Number{0});
    root->add_child(unfocused).add_child(blank).add_child(editor).add_child(later);

    AccessibilityTreeEncoder encoder;
    (void)encoder.encode(*root);
    EXPECT_EQ(encoder.focused_role(), "AXTextArea");
    EXPECT_EQ(encoder.focused_title(), "Body");
    EXPECT_EQ(encoder.focused_value(), repeated("v", 279) + "\u2026");
    EXPECT_EQ(encoder.selected_text(), "the selected words");
    EXPECT_FALSE(later->was_read("AXSelectedText"));
}

TEST(AccessibilityTreeEncoder, UnreadableElementGivesAnEmptyNode) {
    FixtureElement silent;
    AccessibilityTreeEncoder encoder;
    AccessibilityNode node = encoder.encode(silent);
    EXPECT_EQ(node, AccessibilityNode{});
    EXPECT_FALSE(encoder.truncated());
    EXPECT_TRUE(encoder.headings().empty());
}

}  // namespace
}  // namespace vantorel::shim_accessibility
