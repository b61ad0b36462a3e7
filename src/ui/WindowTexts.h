#pragma once

// Window texts come from the language table; the plain windows fall back to their own
// English wording while no language file provides one.

#include <QString>

namespace dialer::ui {

QString LanguageText(const char* key, const char* fallback);

}  // namespace dialer::ui
