#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuick/QQuickItem>
#include <QtTest/QTest>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <utility>

#include "vantorel/chrome/app_icon_image.hpp"
#include "vantorel/chrome/app_icon_lookup.hpp"
#include "vantorel/chrome/recall_symbol.hpp"
#include "vantorel/recall_testing/held_client_call_pool.hpp"
#include "vantorel/shell/client_call.hpp"
#include "vantorel/shell/engine_services.hpp"
#include "vantorel/test_support/temp_dir.hpp"

Q_IMPORT_QML_PLUGIN(Vantorel_ChromePlugin)

namespace vantorel::chrome {
namespace {

namespace fs = std::filesystem;

// What cachedIcon answers for an id known to have no icon.
const std::optional<std::optional<QImage>> kKnownMissing{std::optional<QImage>()};

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void writePng(const fs::path& path, int edge, QColor colour) {
    fs::create_directories(path.parent_path());
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Two data directories as XDG_DATA_HOME and XDG_DATA_DIRS would give them: the user's entries,
// then the system's, with icons in a theme, in hicolor, as pixmaps and as absolute paths.
class DesktopIcons {
public:
    DesktopIcons() {
        const auto user = root() / "user";
        const auto system = root() / "system";
        write(user / "applications/org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\nIcon=notes\n");
        writePng(system / "icons/hicolor/48x48/apps/notes.png", 48, Qt::red);
        writePng(system / "icons/Fancy/64x64/apps/notes.png", 64, Qt::green);
        write(system / "applications/org.example.Vector.desktop", "[Desktop Entry]\nName=Vector\nIcon=vector\n");
        write(system / "icons/hicolor/scalable/apps/vector.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' width='16' height='16'>"
              "<rect width='16' height='16' fill='#0000ff'/></svg>");
        write(system / "applications/org.example.Old.desktop", "[Desktop Entry]\nName=Old\nIcon=old\n");
        writePng(system / "pixmaps/old.png", 32, Qt::yellow);
        writePng(root() / "elsewhere/huge.png", 1024, Qt::cyan);
        write(system / "applications/org.example.Huge.desktop",
              "[Desktop Entry]\nName=Huge\nIcon=" + (root() / "elsewhere/huge.png").string() + "\n");
        write(system / "applications/org.example.Bare.desktop", "[Desktop Entry]\nName=Bare\n");
        write(system / "applications/org.example.Climb.desktop",
              "[Desktop Entry]\nName=Climb\nIcon=../../elsewhere/huge\n");
        write(system / "applications/org.example.Lost.desktop", "[Desktop Entry]\nName=Lost\nIcon=lost\n");
    }

    [[nodiscard]] fs::path root() const { return temp_.path(); }
    [[nodiscard]] std::vector<fs::path> dataDirs() const { return {root() / "user", root() / "system"}; }

private:
    test_support::TempDir temp_;
};

TEST(DesktopIconWorkspace, FindsTheIconFileOfADesktopEntry) {
    const DesktopIcons icons;
    struct Case {
        const char* id;
        std::string theme;
        int edge;  // 0: no icon
        QRgb colour;
    };
    const Case cases[] = {
        {"org.example.Notes", "", 48, qRgb(255, 0, 0)},       // hicolor
        {"org.example.Notes", "Fancy", 64, qRgb(0, 255, 0)},  // the current theme first
        {"org.example.Vector", "", 256, qRgb(0, 0, 255)},     // scalable, drawn at 256
        {"org.example.Old", "", 32, qRgb(255, 255, 0)},       // a pixmap
        {"org.example.Huge", "", 512, qRgb(0, 255, 255)},     // an absolute path, bounded
        {"org.example.Bare", "", 0, 0},                       // no Icon key
        {"org.example.Climb", "", 0, 0},                      // a relative path is refused
        {"org.example.Lost", "", 0, 0},                       // no such icon file
        {"org.example.Missing", "", 0, 0},                    // no such application
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.id) + " theme=" + test.theme);
        const DesktopIconWorkspace workspace(icons.dataDirs(), test.theme);
        const auto image = workspace(QString::fromLatin1(test.id));
        if (test.edge == 0) {
            EXPECT_FALSE(image.has_value());
            continue;
        }
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(test.edge, test.edge));
        EXPECT_EQ(image->pixel(test.edge / 2, test.edge / 2) & 0xffffff, test.colour & 0xffffff);
    }
}

// A workspace that counts its queries; each answers once `answer` is ready, which a test holds
// so that asks overlap.
struct CountingWorkspace {
    std::shared_ptr<std::atomic_int> queries = std::make_shared<std::atomic_int>(0);
    std::shared_future<void> answer = std::async(std::launch::deferred, [] {}).share();

    AppIconLookup::Workspace function() const {
        return [queries = queries, answer = answer](const QString& id) -> std::optional<QImage> {
            queries->fetch_add(1);
            answer.wait();
            if (id != QLatin1String("installed")) return std::nullopt;
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::white);
            return image;
        };
    }
};

TEST(AppIconLookup, AnEmptyIdentifierNeverReachesTheWorkspaceOrTheCache) {
    const CountingWorkspace workspace;
    AppIconLookup lookup(workspace.function());
    EXPECT_FALSE(lookup.icon(QString()).has_value());
    EXPECT_FALSE(QCoro::waitFor(lookup.iconAsync(QString())).has_value());
    // Known without a look-up: the empty id has no application.
    EXPECT_EQ(lookup.cachedIcon(QString()), kKnownMissing);
    EXPECT_EQ(*workspace.queries, 0);
}

TEST(AppIconLookup, AMissIsRememberedAndNeverHandedOut) {
    const CountingWorkspace workspace;
    AppIconLookup lookup(workspace.function());
    EXPECT_FALSE(lookup.cachedIcon(QStringLiteral("uninstalled")).has_value());  // not looked up yet
    EXPECT_FALSE(lookup.icon(QStringLiteral("uninstalled")).has_value());
    // Known to be missing from now on: no view asks for it again.
    EXPECT_EQ(lookup.cachedIcon(QStringLiteral("uninstalled")), kKnownMissing);
    EXPECT_FALSE(lookup.icon(QStringLiteral("uninstalled")).has_value());
    EXPECT_FALSE(QCoro::waitFor(lookup.iconAsync(QStringLiteral("uninstalled"))).has_value());
    EXPECT_EQ(*workspace.queries, 1);
}

TEST(AppIconLookup, ConcurrentAsksForOneIdentifierShareOneQuery) {
    std::promise<void> answered;
    CountingWorkspace workspace;
    workspace.answer = answered.get_future().share();
    AppIconLookup lookup(workspace.function());
    std::vector<QCoro::Task<std::optional<QImage>>> asks;
    for (int i = 0; i < 10; ++i) asks.push_back(lookup.iconAsync(QStringLiteral("installed")));
    answered.set_value();
    for (auto& ask : asks) {
        const auto icon = QCoro::waitFor(std::move(ask));
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->size(), QSize(8, 8));
    }
    EXPECT_EQ(*workspace.queries, 1);
    EXPECT_TRUE(lookup.cachedIcon(QStringLiteral("installed")).value_or(std::nullopt).has_value());
    // A finished query leaves nothing in flight: the next ask is answered from the cache.
    EXPECT_TRUE(QCoro::waitFor(lookup.resolve(QStringLiteral("installed"))).has_value());
    EXPECT_EQ(*workspace.queries, 1);
}

using recall_testing::HeldClientCallPool;

// The views' engine is given one lookup over the suite's data directories, which keeps what it
// found from one test to the next, as the application's does.
class AppIconViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        icons_ = new DesktopIcons;
        calls_ = new shell::ClientCallPool;
        lookup_ =
            new AppIconLookup(DesktopIconWorkspace(icons_->dataDirs(), QIcon::themeName().toStdString()), *calls_);
    }
    static void TearDownTestSuite() {
        // No look-up of the lookup's may still run when it goes.
        calls_->waitForDone();
        QCoreApplication::sendPostedEvents();
        delete lookup_;
        delete calls_;
        delete icons_;
    }

    AppIconViewTest() { services_.add(*lookup_).provideTo(engine_); }

    QQuickItem* makeView(const QString& identifier) {
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Vantorel/Chrome/AppIconView.qml")));
        auto* view =
            qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"bundleIdentifier", identifier}}));
        EXPECT_NE(view, nullptr) << component.errorString().toStdString();
        views_.emplace_back(view);
        return view;
    }
    static AppIconImage* image(QQuickItem* view) { return view->findChild<AppIconImage*>(QStringLiteral("appIcon")); }
    static RecallSymbol* placeholder(QQuickItem* view) {
        return view->findChild<RecallSymbol*>(QStringLiteral("appIconPlaceholder"));
    }

    static inline DesktopIcons* icons_ = nullptr;
    static inline shell::ClientCallPool* calls_ = nullptr;
    static inline AppIconLookup* lookup_ = nullptr;
    shell::EngineServices services_;
    QQmlEngine engine_;
    std::vector<std::unique_ptr<QQuickItem>> views_;
};

TEST_F(AppIconViewTest, ShowsThePlaceholderUntilTheIconArrivesThenAtOnce) {
    auto held = std::make_optional<HeldClientCallPool>(*calls_);
    auto* first = makeView(QStringLiteral("org.example.Notes"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(image(first)->hasIcon());
    EXPECT_TRUE(placeholder(first)->isVisible());
    EXPECT_DOUBLE_EQ(placeholder(first)->pointSize(), 0.62 * 26);
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return image(first)->hasIcon(); }));
    EXPECT_FALSE(placeholder(first)->isVisible());

    // Already cached: the icon is there when the view is made, before any event is processed.
    auto* second = makeView(QStringLiteral("org.example.Notes"));
    EXPECT_TRUE(image(second)->hasIcon());
    EXPECT_FALSE(placeholder(second)->isVisible());

    // A new identifier keeps the old image until its own answer is in.
    held.emplace(*calls_);
    second->setProperty("bundleIdentifier", QStringLiteral("org.example.Missing"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(image(second)->hasIcon());
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image(second)->hasIcon(); }));
    EXPECT_TRUE(placeholder(second)->isVisible());

    auto* empty = makeView(QString());
    QCoreApplication::processEvents();
    EXPECT_FALSE(image(empty)->hasIcon());
    EXPECT_TRUE(placeholder(empty)->isVisible());
    EXPECT_EQ(lookup_->cachedIcon(QStringLiteral("org.example.Missing")), kKnownMissing);
}

// An application that no desktop entry gives an icon is drawn as its initials, not a blank tile.
TEST_F(AppIconViewTest, AnApplicationWithoutAnIconShowsItsInitials) {
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"Chromium", "C"}, {"Visual Studio Code", "VS"}, {"gnome-terminal", "GT"},
                 {"  xterm", "X"},  {"\u00e9diteur", "\u00c9"},   {"--", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(AppIconImage::initialsOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    }
    auto* view = makeView(QStringLiteral("org.example.Missing"));
    view->setProperty("applicationName", QStringLiteral("Chromium"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image(view)->hasIcon(); }));
    auto* initials = view->findChild<QQuickItem*>(QStringLiteral("appIconInitials"));
    ASSERT_NE(initials, nullptr);
    EXPECT_TRUE(initials->isVisible());
    EXPECT_FALSE(placeholder(view)->isVisible());
    view->setProperty("applicationName", QString());
    EXPECT_FALSE(initials->isVisible());
    EXPECT_TRUE(placeholder(view)->isVisible());
}

}  // namespace
}  // namespace vantorel::chrome
