/*
 * Looks the key up in the shared language table and returns the caller's fallback wording when the
 * table's text is empty.
 */
#include "ui/WindowTexts.h"

#include "language/LanguageTable.h"

namespace dialer::ui {

QString LanguageText(const char* key, const char* fallback) {
    const std::string text = language::LanguageTable::Instance().Get(key);
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

}  // namespace dialer::ui
