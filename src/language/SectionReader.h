#pragma once

// Reads one section of a UTF-8 profile file (such as "[PARAMETERS]" of language.leg)
// into a table of typed destinations.
//
// The file's first three bytes are skipped (a byte-order mark belongs there). Lines end
// with LF, a CR before it is dropped. The section starts at the first line that begins
// with the header text and ends at the next line that begins with "[". Inside it, empty
// lines and lines beginning with "#" are skipped; "key=value" assigns every table entry
// whose key equals the key exactly; the value ends at the next "=", CR or LF, and a line
// with an empty value assigns nothing.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dialer::language {

enum class ValueType {
    Integer = 1,     // "%d"
    Boolean = 2,     // "TRUE" 1, "FALSE" 0, anything else leaves the destination
    Short = 3,       // "%hd"
    Long = 4,        // "%ld"
    ShortOctal = 5,  // "%ho"
    LongOctal = 6,   // "%lo"
    ShortHex = 7,    // "%hx"
    LongHex = 8,     // "%lx"
    Float = 9,       // "%g"
    Double = 10,     // "%lg"
    Text = 11,       // copied whole, cut to the entry's capacity
};

using Destination = std::variant<int*, short*, long*, unsigned short*, unsigned long*, float*,
                                 double*, std::string*>;

struct SectionEntry {
    std::string_view key;
    ValueType type;
    Destination destination;
    std::size_t maxChars = 399;  // for Text: the capacity in characters
};

// How many assignments were made; 0 when the file or the section is missing. An entry
// whose destination does not suit its type, or a value that does not parse, assigns
// nothing.
int ReadSection(const std::filesystem::path& path, std::string_view header,
                std::span<SectionEntry> entries);

// The same over the bytes of a file already in memory.
int ReadSectionFromBytes(std::string_view bytes, std::string_view header,
                         std::span<SectionEntry> entries);

}  // namespace dialer::language
