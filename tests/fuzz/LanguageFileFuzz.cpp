// Arbitrary bytes as language.leg, read with the full key list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "language/LanguageFile.h"
#include "language/LanguageKeys.h"
#include "language/SectionReader.h"

// One text slot per language key plus an integer entry "N" and a double entry "R", so the text,
// integer and double readers all run on the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dialer::language;
    // Sized in full before the entries take pointers into it; growing it later could move the
    // strings and leave those pointers dangling.
    std::vector<std::string> texts(kLanguageKeys.size());
    std::vector<SectionEntry> entries;
    for (std::size_t n = 0; n < kLanguageKeys.size(); ++n) {
        entries.push_back({kLanguageKeys[n], ValueType::Text, &texts[n], kMaxLanguageTextChars});
    }
    int number = 0;
    double real = 0;
    entries.push_back({"N", ValueType::Integer, &number});
    entries.push_back({"R", ValueType::Double, &real});
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadSectionFromBytes(bytes, "[PARAMETERS]", entries);
    for (const std::string& text : texts) {
        // The limit counts characters, so up to four bytes per character are allowed before this
        // traps.
        if (text.size() > 4 * kMaxLanguageTextChars) {
            __builtin_trap();
        }
    }
    return 0;
}
