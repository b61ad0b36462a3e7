#include "language/LanguageTable.h"

namespace dialer::language {

// A function-local static, built once on first use.
LanguageTable& LanguageTable::Instance() {
    static LanguageTable table;
    return table;
}

std::string LanguageTable::Get(const std::string& key) {
    const std::lock_guard lock(mutex_);
    // operator[] inserts an unknown key with the empty text, so Get changes the table.
    return texts_[key];
}

void LanguageTable::Set(const std::string& key, const std::string& value) {
    const std::lock_guard lock(mutex_);
    texts_[key] = value;
}

}  // namespace dialer::language
