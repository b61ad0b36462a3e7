/*
 * Looks up an error text and the application name in the language table and hands both to the
 * alerts.
 */
#include "sip/UserAlerts.h"

#include "language/LanguageTable.h"

namespace dialer::sip {

void ShowLanguageError(UserAlerts* alerts, const std::string& key) {
    if (alerts == nullptr) {
        return;
    }
    auto& texts = language::LanguageTable::Instance();
    alerts->ShowError(texts.Get(key), texts.Get("APP_NAME"));
}

}  // namespace dialer::sip
