// Loads one QML file the way the application would and collects every warning and error Qt
// reports while compiling it, creating it and running the events its creation posts. A view
// "loads cleanly" when the list is empty. The engine gets the application's import path
// (qrc:/qt/qml), so `import Vantorel.<Module>` resolves to modules linked into the test program.
// vantorel_add_recall_module(...) runs it over every QML file of a module; module tests call it
// with initial properties to load a view over a real model.
// Threading: call from the main thread while the test QApplication exists.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

namespace vantorel::recall_testing {

[[nodiscard]] QStringList qmlLoadWarnings(const QUrl& file, const QVariantMap& initialProperties = {});

// A singleton cannot be created on its own: it is checked by reading it from a probe object that
// imports its module.
[[nodiscard]] QStringList qmlSingletonLoadWarnings(const QString& moduleUri, const QString& typeName);

}  // namespace vantorel::recall_testing
