// The recorder's keyboard. While a hot-key recorder is up it holds the keyboard focus of its
// window, reports the held modifiers as their names and hands every other key press to the
// store, shortcuts included: nothing pressed while recording reaches another handler, and
// leaving the recorder while it still records cancels the recording (the old key comes back).
// GUI thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickItem>

#include "vantorel/overlay/recall_hot_key_store.hpp"

namespace vantorel::overlay {

class HotKeyCatcher : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantorel::overlay::RecallHotKeyStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QStringList liveModifiers READ liveModifiers NOTIFY liveModifiersChanged)

public:
    explicit HotKeyCatcher(QQuickItem* parent = nullptr);
    ~HotKeyCatcher() override;

    RecallHotKeyStore* store() const { return store_; }
    void setStore(RecallHotKeyStore* store);
    // The names of the modifiers held now, in display order; empty when none is.
    QStringList liveModifiers() const { return liveModifiers_; }

Q_SIGNALS:
    void storeChanged();
    void liveModifiersChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // Takes the focus on the next turn of the event loop, once the item sits in a window.
    void claimKeyboard();
    void setLiveModifiers(Qt::KeyboardModifiers held);

    QPointer<RecallHotKeyStore> store_;
    QStringList liveModifiers_;
};

}  // namespace vantorel::overlay
