#pragma once

// The entries of a skin definition file: the window pictures, the controls the loader
// builds, the entries handed to the window, and the service texts other subsystems read.
//
// Numbered sections are read as keys "1".."N", N being the number of keys the section
// holds, whatever their own names; an empty value skips that number. An entry is a
// comma-separated list of trimmed tokens. An entry with too few tokens, or with a number
// that does not parse or lies outside the window's plausible range, is skipped whole, so
// a broken file gives fewer controls, never a crash.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/skin/ProfileFile.h"

namespace dialer::ui::skin {

// Coordinates and sizes beyond these are refused: no window of a skin is this large.
inline constexpr int kMaxSkinCoordinate = 8192;
// Numbered keys read per section at the most: no window holds more entries.
inline constexpr std::size_t kMaxSectionEntries = 1000;

struct SkinRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SkinRect&) const = default;
};

enum class TextAlignment { Left, Center, Right };

struct ScreenPictures {
    std::string main, mask, over, down, disabled;
};

struct ButtonEntry {
    int index = 0;  // 0-based position in BUTTONINFO; the command code is index + 1
    std::string name;
    SkinRect rect;
    std::string tooltipKey;
    bool toggle = false;
};

struct LabelEntry {
    int index = 0;
    std::string name;
    std::string fontFace;
    bool bold = false;
    bool italic = false;
    TextAlignment alignment = TextAlignment::Left;
    int fontHeight = 0;        // as the file gives it; negative means pixel height
    std::uint32_t colour = 0;  // red in the low byte
    SkinRect rect;
    std::string initialText;
    std::string lastText;
};

struct SliderEntry {
    int index = 0;
    std::string name;
    std::string thumbPicture;
    std::string thumbPressedPicture;
    SkinRect rect;
    bool horizontal = false;
    int position = 0;  // percent, clamped to 0..100
};

struct LevelBarEntry {
    int index = 0;
    std::string name;
    std::string tooltip;
    SkinRect rect;
    bool alongHeight = false;
};

// PHONENUMBERINFO and CONTROLSINFO: six texts, a rectangle, two texts.
struct FieldEntry {
    int number = 0;  // the entry's key number, 1-based
    std::array<std::string, 6> texts;
    SkinRect rect;
    std::array<std::string, 2> trailing;
};

struct MenuEntry {
    int menu = 0;   // 1, 2 or 3
    int index = 0;  // 0-based
    std::array<std::string, 4> texts;
};

struct CheckBoxEntry {
    int index = 0;
    std::array<std::string, 2> texts;
    SkinRect rect;
    std::string trailing;
};

struct ServiceTexts {
    // BROWSEINFO
    std::string url, xmlUrl, balanceUrl, rateUrl, urlId, dialerId;
    std::array<std::string, 3> appNames;      // APPNAMES 1..3
    std::string agentId;                      // AGENTINFO
    std::string prefixToAdd, prefixToRemove;  // PREFIXINFO
    std::vector<std::string> ipList;          // IPADDRESSINFO IpVector, split at ","
    std::string domainSuffix;                 // IPADDRESSINFO DomainSuffix
};

struct SkinDefinition {
    ScreenPictures screen;
    ServiceTexts service;
    std::vector<ButtonEntry> buttons;
    std::vector<LabelEntry> labels;
    std::vector<SliderEntry> sliders;
    std::vector<LevelBarEntry> levelBars;
    std::vector<FieldEntry> phoneNumbers;
    std::vector<FieldEntry> controls;
    std::vector<MenuEntry> menus;  // menus 1, 2, 3 in that order
    std::vector<CheckBoxEntry> checkBoxes;
};

SkinDefinition ReadSkinDefinition(const ProfileFile& profile);
SkinDefinition ReadSkinDefinition(const std::filesystem::path& file);

// The service texts alone, for subsystems that need no window.
ServiceTexts ReadServiceTexts(const ProfileFile& profile);

// The values of keys "1".."N" of a numbered section with their 0-based index (N at
// most kMaxSectionEntries); empty values are skipped.
std::vector<std::pair<int, std::string>> NumberedValues(const ProfileFile& profile,
                                                        std::string_view section);

// An entry value split at "," with each token trimmed of spaces.
std::vector<std::string> SplitTokens(std::string_view value);

}  // namespace dialer::ui::skin
