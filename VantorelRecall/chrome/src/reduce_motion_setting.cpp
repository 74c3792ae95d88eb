#include "vantorel/chrome/reduce_motion_setting.hpp"

#include <gio/gio.h>

namespace vantorel::chrome {
namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

// The desktop's interface settings, or none when their schema (or its key) is not installed:
// g_settings_new aborts on an unknown schema, so it is looked up first.
GSettings* interfaceSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
    if (!schema) return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, animationsKey);
    GSettings* settings = hasKey ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    return settings;
}

}  // namespace

struct ReduceMotionSetting::Source {
    GSettings* settings = nullptr;
    gulong handler = 0;
    ~Source() {
        if (!settings) return;
        if (handler) g_signal_handler_disconnect(settings, handler);
        g_object_unref(settings);
    }
};

ReduceMotionSetting::ReduceMotionSetting() : source_(std::make_unique<Source>()) {
    source_->settings = interfaceSettings();
    if (!source_->settings) return;
    auto changed = +[](GSettings*, gchar*, gpointer self) { static_cast<ReduceMotionSetting*>(self)->read(); };
    source_->handler = g_signal_connect(source_->settings, "changed::enable-animations", G_CALLBACK(changed), this);
    read();
}

ReduceMotionSetting::~ReduceMotionSetting() = default;

void ReduceMotionSetting::read() {
    const bool reduces = !g_settings_get_boolean(source_->settings, animationsKey);
    if (reduces == reducesMotion_) return;
    reducesMotion_ = reduces;
    Q_EMIT reducesMotionChanged();
}

}  // namespace vantorel::chrome
