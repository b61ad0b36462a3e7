/*
 * Checks the login fields and, in remember mode, records the remember choice and stores the
 * credentials. The fields are copied into the settings first, so even a refused login keeps what
 * was typed. The user ID is checked before the PIN, so two empty fields refuse with the user ID
 * message and focus.
 */
#include "ui/login/LoginConfirmation.h"

#include "settings/SettingsOperations.h"

namespace dialer::ui {

std::optional<LoginRefusal> ConfirmLogin(settings::AppSettings& settings,
                                         settings::RegistryStore* store, const std::string& userId,
                                         const std::string& pin, bool remember) {
    settings.userId = userId;
    settings.pin = pin;
    if (userId.empty()) {
        return LoginRefusal{"IDS_USER_NAME_EMPTY", LoginField::UserId};
    }
    if (pin.empty()) {
        return LoginRefusal{"IDS_PIN_EMPTY", LoginField::Pin};
    }
    if (settings.rememberMarker == settings::kRememberMarker) {
        // Outside remember mode, rememberMe and the store are left untouched.
        settings.rememberMe = remember ? 1 : 0;
        // A failed write is not reported: the login goes ahead either way.
        settings::StoreRememberedLogin(settings, store, remember);
    }
    return std::nullopt;
}

}  // namespace dialer::ui
