// The language menus name the follow-system entry in the interface's language: its text goes
// through the translator, so an English interface reads English and a translated one its own.
#include <QtCore/QCoreApplication>
#include <QtCore/QTranslator>
#include <gtest/gtest.h>

#include "support/settings_model_test_environment.hpp"
#include "vantorel/settings/settings_menu_option.hpp"
#include "vantorel/settings/vantorel_settings_model.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::settings {
namespace {

// The one text a Chinese interface's catalogue would hold for these menus.
class ChineseCatalogue final : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) == QLatin1String("VantorelSettings") &&
            QLatin1String(source) == QLatin1String("Follow system"))
            return QStringLiteral("跟随系统");
        return {};
    }
    bool isEmpty() const override { return false; }
};

QStringList titles(const QVariantList& entries) {
    QStringList out;
    for (const auto& entry : entries) out << entry.value<SettingsMenuOption>().title;
    return out;
}

TEST(SettingsModelLanguage, TheFollowSystemEntryReadsInTheInterfacesLanguage) {
    test_support::TempDir root;
    VantorelSettingsModel model(testing::environmentUnder(root.path(), (root.path() / "nowhere.sock").string()));
    EXPECT_EQ(titles(model.general()->uiLanguageOptions()), QStringList{QStringLiteral("Follow system")});
    EXPECT_EQ(titles(model.general()->summaryLanguageOptions()), QStringList{QStringLiteral("Follow system")});

    ChineseCatalogue chinese;
    ASSERT_TRUE(QCoreApplication::installTranslator(&chinese));
    EXPECT_EQ(titles(model.general()->uiLanguageOptions()), QStringList{QStringLiteral("跟随系统")});
    QCoreApplication::removeTranslator(&chinese);
}

}  // namespace
}  // namespace vantorel::settings
