#include "vantorel/onboarding/permission_provider.hpp"

namespace vantorel::onboarding {

QCoro::Task<bool> PermissionProvider::isGranted(RequiredPermission permission) {
    switch (permission) {
        case RequiredPermission::ScreenRecording: {
            auto read = screenRecordingGranted();
            co_return co_await std::move(read);
        }
        case RequiredPermission::Microphone: {
            auto read = microphoneAuthorization();
            co_return (co_await std::move(read)) == MicrophoneAuthorization::authorized;
        }
        case RequiredPermission::Accessibility: {
            auto read = accessibilityTrusted();
            co_return co_await std::move(read);
        }
    }
    co_return false;
}

}  // namespace vantorel::onboarding
