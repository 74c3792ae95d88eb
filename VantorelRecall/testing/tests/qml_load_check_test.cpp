#include "vantorel/recall_testing/qml_load_check.hpp"

#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vantorel_TestingFixturesPlugin)

namespace vantorel::recall_testing {
namespace {

QUrl fixture(const char* name) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/TestingFixtures/%1").arg(QLatin1String(name)));
}

TEST(QmlLoadCheck, ACleanFileGivesNoWarning) {
    EXPECT_EQ(qmlLoadWarnings(fixture("Clean.qml")), QStringList{});
}

TEST(QmlLoadCheck, ReportsWhatAUserWouldSeeInTheLog) {
    struct Case {
        const char* file;
        const char* expectedFragment;
    };
    const Case cases[] = {
        {"BindingError.qml", "TypeError"},
        {"Broken.qml", "NoSuchType is not a type"},
        {"Missing.qml", "No such file"},
    };
    for (const auto& c : cases) {
        const auto warnings = qmlLoadWarnings(fixture(c.file));
        EXPECT_TRUE(warnings.join('\n').contains(QLatin1String(c.expectedFragment)))
            << c.file << ": " << warnings.join('\n').toStdString();
    }
}

TEST(QmlLoadCheck, InitialPropertiesReachTheView) {
    EXPECT_EQ(qmlLoadWarnings(fixture("BindingError.qml"), {{"model", QVariantMap{{"size", 3}}}}), QStringList{});
}

}  // namespace
}  // namespace vantorel::recall_testing
