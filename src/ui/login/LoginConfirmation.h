#pragma once

// What confirming the login window does, apart from the window itself: take the two
// fields, refuse empty ones, and in remember mode store or clear the credentials.

#include <optional>
#include <string>

#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"

namespace dialer::ui {

inline constexpr int kMaxCredentialChars = 64;

enum class LoginField { UserId, Pin };

struct LoginRefusal {
    const char* messageKey;
    LoginField focus;
};

// Copies the fields into the settings; nothing when the login may go ahead.
std::optional<LoginRefusal> ConfirmLogin(settings::AppSettings& settings,
                                         settings::RegistryStore* store, const std::string& userId,
                                         const std::string& pin, bool remember);

}  // namespace dialer::ui
