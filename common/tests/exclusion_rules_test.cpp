#include "vantorel/common/exclusion_rules.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::common {
namespace {

using Kind = ExclusionKind;

TEST(ExclusionRules, EachKindReadsItsRulesInTheirNormalForm) {
    const struct {
        Kind kind;
        std::string_view text;
        std::optional<std::string> rule;
    } cases[] = {
        {Kind::Application, " com.z.app ", "com.z.app"},
        {Kind::Application, "Com.A.App", "Com.A.App"},
        {Kind::Application, "COM.1PASSWORD.1PASSWORD", std::nullopt},
        {Kind::Application, "   ", std::nullopt},
        {Kind::WebDomain, "https://user:pw@Mail.Example.COM:8443/path/x?q=1#frag", "mail.example.com"},
        {Kind::WebDomain, "example.com:443", "example.com"},
        {Kind::WebDomain, "example.com:abc", "example.com:abc"},
        {Kind::WebDomain, "https://example.com/a@b.com?x=c@d.org", "example.com"},
        {Kind::WebDomain, "  //www.Example.org./  ", "www.example.org"},
        {Kind::WebDomain, "localhost", std::nullopt},
        {Kind::WebDomain, "   ", std::nullopt},
        {Kind::WebDomain, "...", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExclusionRules::parse(c.kind, c.text), c.rule) << c.text;

    ExclusionRules rules;
    rules.replace(Kind::Application, std::vector<std::string>{" com.z.app", "COM.1PASSWORD.1PASSWORD", "", "com.a.app",
                                                              "Com.A.App", "com.a.app"});
    rules.replace(Kind::WebDomain, std::vector<std::string>{"Example.com", "example.com.", "single", "b.org"});
    EXPECT_EQ(rules.of(Kind::Application), (std::vector<std::string>{"Com.A.App", "com.a.app", "com.z.app"}));
    EXPECT_EQ(rules.of(Kind::WebDomain), (std::vector<std::string>{"b.org", "example.com"}));
    EXPECT_EQ(stored_key(Kind::Application), "excluded_bundle_ids");
    EXPECT_EQ(stored_key(Kind::WebDomain), "excluded_domains");
}

TEST(ExclusionRules, ApplicationsMatchWholeIdsAndDomainsTheirSubdomains) {
    ExclusionRules rules;
    rules.replace(Kind::Application, std::vector<std::string>{"org.example.Editor"});
    rules.replace(Kind::WebDomain, std::vector<std::string>{"example.com"});
    const struct {
        Kind kind;
        std::string_view subject;
        bool excluded;
    } cases[] = {
        {Kind::Application, "com.bitwarden.DESKTOP", true},
        {Kind::Application, "ORG.EXAMPLE.EDITOR", true},
        {Kind::Application, "org.example.editor.beta", false},
        {Kind::WebDomain, "https://user@News.EXAMPLE.com:8443/a?b#c", true},
        {Kind::WebDomain, "example.com", true},
        {Kind::WebDomain, "deep.sub.example.com.", true},
        {Kind::WebDomain, "badexample.com", false},
        {Kind::WebDomain, "example.co", false},
        {Kind::WebDomain, "example.com.evil.org", false},
        {Kind::WebDomain, "intranet:8080", false},
    };
    for (const auto& c : cases) EXPECT_EQ(rules.excludes(c.kind, c.subject), c.excluded) << c.subject;

    EXPECT_EQ(protected_application_ids().size(), 24u);
    rules.replace(Kind::Application, std::vector<std::string>{"aaa.first", "dev.vantorel.app"});
    const auto muted = rules.excluded_applications();
    EXPECT_EQ(muted.size(), 25u);
    EXPECT_EQ(muted.front(), "aaa.first");
}

}  // namespace
}  // namespace vantorel::common
