/*
 * Collects the texts for the fixed key list from the "[PARAMETERS]" section of "language.leg" and
 * writes every key into the process-wide language table. Keys the file leaves out are set to the
 * empty text.
 */
#include "language/LanguageFile.h"

#include <string>
#include <vector>

#include "language/LanguageKeys.h"
#include "language/LanguageTable.h"
#include "language/SectionReader.h"
#include "platform/Paths.h"

namespace dialer::language {

int LoadLanguageFile(const std::filesystem::path& skinsFolder) {
    // Sized before any address is taken, so the pointers in entries stay valid while ReadSection
    // writes through them.
    std::vector<std::string> texts(kLanguageKeys.size());
    std::vector<SectionEntry> entries;
    entries.reserve(kLanguageKeys.size());
    for (std::size_t n = 0; n < kLanguageKeys.size(); ++n) {
        entries.push_back({kLanguageKeys[n], ValueType::Text, &texts[n], kMaxLanguageTextChars});
    }
    const int assigned = ReadSection(skinsFolder / "language.leg", "[PARAMETERS]", entries);
    LanguageTable& table = LanguageTable::Instance();
    // Every key is set, even when the file is missing and nothing was assigned.
    for (std::size_t n = 0; n < kLanguageKeys.size(); ++n) {
        table.Set(std::string(kLanguageKeys[n]), texts[n]);
    }
    return assigned;
}

int LoadLanguageFile() {
    return LoadLanguageFile(platform::SkinsFolder());
}

}  // namespace dialer::language
