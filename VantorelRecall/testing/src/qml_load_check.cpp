#include "vantorel/recall_testing/qml_load_check.hpp"

#include <QtCore/QCoreApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>

#include <memory>

#include "vantorel/common/mutex.hpp"

namespace vantorel::recall_testing {
namespace {

// Qt reports some QML problems (binding errors at creation, type warnings) only through the
// message handler, so the check listens there too while it runs.
class MessageCapture {
public:
    explicit MessageCapture(QStringList& sink) {
        const common::LockGuard lock(mutex());
        sink_ = &sink;
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() {
        const common::LockGuard lock(mutex());
        qInstallMessageHandler(previous_);
        sink_ = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const common::LockGuard lock(mutex());
        if (type != QtDebugMsg && type != QtInfoMsg && sink_ != nullptr) {
            sink_->append(message);
        }
        if (previous_ != nullptr) {
            previous_(type, context, message);
        }
    }
    static common::Mutex& mutex() {
        static common::Mutex instance;
        return instance;
    }

    static inline QStringList* sink_ GUARDED_BY(mutex()) = nullptr;
    static inline QtMessageHandler previous_ GUARDED_BY(mutex()) = nullptr;
};

// Compiles what `load` puts into the component, creates it and collects what Qt reports.
template <class Load>
QStringList collectLoadWarnings(const QString& what, Load load, const QVariantMap& initialProperties) {
    QStringList warnings;
    const MessageCapture capture(warnings);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& errors) {
        for (const auto& error : errors) {
            warnings.append(error.toString());
        }
    });
    QQmlComponent component(&engine);
    load(component);
    if (component.isLoading()) {
        warnings.append(QStringLiteral("%1: still loading; only local and resource files are checked").arg(what));
        return warnings;
    }
    for (const auto& error : component.errors()) {
        warnings.append(error.toString());
    }
    if (component.isReady()) {
        const std::unique_ptr<QObject> object(component.createWithInitialProperties(initialProperties));
        for (const auto& error : component.errors()) {
            warnings.append(error.toString());
        }
        if (!object && warnings.isEmpty()) {
            warnings.append(QStringLiteral("%1: could not be created").arg(what));
        }
        // Deferred work of the creation (Component.onCompleted chains, posted layouts).
        QCoreApplication::processEvents();
    }
    return warnings;
}

}  // namespace

QStringList qmlLoadWarnings(const QUrl& file, const QVariantMap& initialProperties) {
    return collectLoadWarnings(
        file.toString(),
        [&file](QQmlComponent& component) { component.loadUrl(file, QQmlComponent::PreferSynchronous); },
        initialProperties);
}

QStringList qmlSingletonLoadWarnings(const QString& moduleUri, const QString& typeName) {
    const QString probe = QStringLiteral("import QtQml\nimport %1\nQtObject { readonly property var probe: %2 }\n")
                              .arg(moduleUri, typeName);
    return collectLoadWarnings(typeName,
                               [&probe](QQmlComponent& component) {
                                   component.setData(probe.toUtf8(),
                                                     QUrl(QStringLiteral("qrc:/vantorel-singleton-probe.qml")));
                               },
                               {});
}

}  // namespace vantorel::recall_testing
