/*
 * Turns a parsed profile into a SkinDefinition. Numbered sections are read through NumberedValues
 * and each value is split by SplitTokens. ForEachEntry then drops entries with too few tokens or a
 * bad rectangle, and a per-section lambda builds the entry. ReadSkinDefinition fills the pictures
 * and service texts first, then the controls, menus and check boxes, appending each entry to its
 * vector in key order. Numbers go through from_chars, so malformed text never throws; it only
 * skips its entry.
 */
#include "ui/skin/SkinDefinition.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace dialer::ui::skin {
namespace {

std::optional<long long> ParseNumber(const std::string& token) {
    long long value = 0;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // from_chars refuses a leading '+', so it is skipped here: "+12" gives 12, while "+" alone
    // leaves an empty range that is refused below.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    // Trailing characters also fail. For "12px", parsing stops at 'p', so end != last and the
    // token is refused. Values beyond long long give a non-zero errc.
    if (error != std::errc{} || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseCoordinate(const std::string& token, bool size) {
    const auto value = ParseNumber(token);
    // Positions may go down to -kMaxSkinCoordinate, sizes only down to 0, and both up to
    // kMaxSkinCoordinate. For example, "-5" is accepted as x but refused as a width.
    if (!value || *value > kMaxSkinCoordinate || *value < (size ? 0 : -kMaxSkinCoordinate)) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Four tokens from `first` on as x, y, width, height.
std::optional<SkinRect> ParseRect(const std::vector<std::string>& tokens, std::size_t first) {
    // No bounds check is made here. Every caller's minimum token count covers rectAt + 4:
    // BUTTONINFO needs 5 tokens for a rectangle at 1..4, and TEXTINFO needs 11 for one at 7..10.
    const auto x = ParseCoordinate(tokens[first], false);
    const auto y = ParseCoordinate(tokens[first + 1], false);
    const auto width = ParseCoordinate(tokens[first + 2], true);
    const auto height = ParseCoordinate(tokens[first + 3], true);
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    return SkinRect{*x, *y, *width, *height};
}

bool BeginsWith(const std::string& token, char letter) {
    return !token.empty() && token.front() == letter;
}

TextAlignment ParseAlignment(const std::string& word) {
    // Only the exact upper-case words CENTER and RIGHT are recognised; anything else, including
    // "center", gives left.
    if (word == "CENTER") {
        return TextAlignment::Center;
    }
    if (word == "RIGHT") {
        return TextAlignment::Right;
    }
    return TextAlignment::Left;
}

template <std::size_t N>
std::array<std::string, N> Texts(const std::vector<std::string>& tokens, std::size_t first) {
    std::array<std::string, N> texts;
    // Missing tokens leave their slots empty instead of dropping the entry.
    for (std::size_t i = 0; i < N && first + i < tokens.size(); ++i) {
        texts[i] = tokens[first + i];
    }
    return texts;
}

// Calls `take` with the index, tokens and rectangle of every entry of the section that
// has at least `minTokens` tokens and a valid rectangle at token `rectAt`.
template <typename Take>
void ForEachEntry(const ProfileFile& profile, std::string_view section, std::size_t minTokens,
                  std::size_t rectAt, Take take) {
    for (const auto& [index, value] : NumberedValues(profile, section)) {
        const auto tokens = SplitTokens(value);
        if (tokens.size() < minTokens) {
            continue;
        }
        if (const auto rect = ParseRect(tokens, rectAt)) {
            take(index, tokens, *rect);
        }
    }
}

std::string TokenOrEmpty(const std::vector<std::string>& tokens, std::size_t at) {
    return at < tokens.size() ? tokens[at] : std::string();
}

void ReadControls(const ProfileFile& profile, SkinDefinition& skin) {
    using Tokens = std::vector<std::string>;
    // Token 0 is the name and 1..4 the rectangle; the tooltip key and the toggle flag (a seventh
    // token starting with 'T') are optional.
    ForEachEntry(profile, "BUTTONINFO", 5, 1, [&](int index, const Tokens& tokens, SkinRect rect) {
        skin.buttons.push_back({index, tokens[0], rect, TokenOrEmpty(tokens, 5),
                                BeginsWith(TokenOrEmpty(tokens, 6), 'T')});
    });
    ForEachEntry(profile, "TEXTINFO", 11, 7, [&](int index, const Tokens& tokens, SkinRect rect) {
        const auto height = ParseNumber(tokens[5]);
        const auto colour = ParseNumber(tokens[6]);
        // Font height and colour must parse as well. A height outside -1000..1000, or a colour
        // outside 0..0xFFFFFF, drops the label just as a bad rectangle would.
        if (!height || *height < -1000 || *height > 1000 || !colour || *colour < 0 ||
            *colour > 0xFFFFFF) {
            return;
        }
        LabelEntry label;
        label.index = index;
        label.name = tokens[0];
        label.fontFace = tokens[1];
        label.bold = BeginsWith(tokens[2], 'T');
        label.italic = BeginsWith(tokens[3], 'F');
        label.alignment = ParseAlignment(tokens[4]);
        label.fontHeight = static_cast<int>(*height);
        label.colour = static_cast<std::uint32_t>(*colour);
        label.rect = rect;
        label.initialText = TokenOrEmpty(tokens, 11);
        label.lastText = TokenOrEmpty(tokens, 12);
        skin.labels.push_back(std::move(label));
    });
    ForEachEntry(profile, "TRACKBARINFO", 7, 3,
                 [&](int index, const Tokens& tokens, SkinRect rect) {
                     // The position token is optional. A missing or non-numeric one counts as 0,
                     // and "150" is clamped to 100.
                     const auto position = ParseNumber(TokenOrEmpty(tokens, 8)).value_or(0);
                     skin.sliders.push_back({index, tokens[0], tokens[1], tokens[2], rect,
                                             BeginsWith(TokenOrEmpty(tokens, 7), 'H'),
                                             static_cast<int>(std::clamp(position, 0LL, 100LL))});
                 });
    ForEachEntry(
        profile, "PROGRESSINFO", 6, 2, [&](int index, const Tokens& tokens, SkinRect rect) {
            skin.levelBars.push_back(
                {index, tokens[0], tokens[1], rect, BeginsWith(TokenOrEmpty(tokens, 6), 'H')});
        });
    const std::pair<const char*, std::vector<FieldEntry>*> fieldSections[] = {
        {"PHONENUMBERINFO", &skin.phoneNumbers}, {"CONTROLSINFO", &skin.controls}};
    for (const auto& [section, target] : fieldSections) {
        std::vector<FieldEntry>* fields = target;  // a lambda may not capture a binding
        ForEachEntry(profile, section, 10, 6, [&](int index, const Tokens& tokens, SkinRect rect) {
            // Unlike the other entries' 0-based index, field numbers are stored 1-based. Tokens
            // 0..5 are the texts, 6..9 the rectangle, and 10..11 the trailing texts.
            fields->push_back({index + 1, Texts<6>(tokens, 0), rect, Texts<2>(tokens, 10)});
        });
    }
}

void ReadCheckBoxes(const ProfileFile& profile, SkinDefinition& skin) {
    ForEachEntry(
        profile, "CHECKBOXINFO", 6, 2,
        [&](int index, const std::vector<std::string>& tokens, SkinRect rect) {
            skin.checkBoxes.push_back({index, Texts<2>(tokens, 0), rect, TokenOrEmpty(tokens, 6)});
        });
}

}  // namespace

std::vector<std::string> SplitTokens(std::string_view value) {
    std::vector<std::string> tokens;
    while (true) {
        const auto comma = value.find(',');
        std::string_view token = value.substr(0, comma);
        // Only spaces are trimmed, not tabs. "a, ,b" gives three tokens with an empty middle one,
        // and an empty value still gives one empty token.
        const auto first = token.find_first_not_of(' ');
        token = first == std::string_view::npos
                    ? std::string_view{}
                    : token.substr(first, token.find_last_not_of(' ') - first + 1);
        tokens.emplace_back(token);
        if (comma == std::string_view::npos) {
            return tokens;
        }
        value.remove_prefix(comma + 1);
    }
}

std::vector<std::pair<int, std::string>> NumberedValues(const ProfileFile& profile,
                                                        std::string_view section) {
    std::vector<std::pair<int, std::string>> values;
    // N counts the section's keys whatever their names. A section holding keys 1, 2 and 5 is read
    // as 1..3: key 3 is missing and reads empty, and key 5 is never reached.
    const std::size_t count = std::min(profile.Entries(section).size(), kMaxSectionEntries);
    for (std::size_t number = 1; number <= count; ++number) {
        std::string value = profile.Value(section, std::to_string(number));
        if (!value.empty()) {
            // The index is number - 1, so gaps keep positions: keys 1, 2 (empty) and 3 give
            // indexes 0 and 2.
            values.emplace_back(static_cast<int>(number - 1), std::move(value));
        }
    }
    return values;
}

ServiceTexts ReadServiceTexts(const ProfileFile& profile) {
    ServiceTexts service;
    service.url = profile.Value("BROWSEINFO", "url");
    service.xmlUrl = profile.Value("BROWSEINFO", "xml_url");
    service.balanceUrl = profile.Value("BROWSEINFO", "balance_url");
    service.rateUrl = profile.Value("BROWSEINFO", "rate_url");
    service.urlId = profile.Value("BROWSEINFO", "UrlID");
    service.dialerId = profile.Value("BROWSEINFO", "DialerID");
    for (std::size_t i = 0; i < service.appNames.size(); ++i) {
        service.appNames[i] = profile.Value("APPNAMES", std::to_string(i + 1));
    }
    service.agentId = profile.Value("AGENTINFO", "agentid");
    service.prefixToAdd = profile.Value("PREFIXINFO", "PrefixToAdd");
    service.prefixToRemove = profile.Value("PREFIXINFO", "PrefixToRemove");
    const std::string ipVector = profile.Value("IPADDRESSINFO", "IpVector");
    if (!ipVector.empty()) {
        // IpVector is split at every comma with no trimming, so "a,,b" gives three items, the
        // middle one empty.
        std::string_view rest = ipVector;
        while (true) {
            const auto comma = rest.find(',');
            service.ipList.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    service.domainSuffix = profile.Value("IPADDRESSINFO", "DomainSuffix");
    return service;
}

SkinDefinition ReadSkinDefinition(const ProfileFile& profile) {
    SkinDefinition skin;
    skin.screen = {profile.Value("Screen", "Main"), profile.Value("Screen", "Mask"),
                   profile.Value("Screen", "Over"), profile.Value("Screen", "Down"),
                   profile.Value("Screen", "Disabled")};
    skin.service = ReadServiceTexts(profile);
    ReadControls(profile, skin);
    // MENUINFO1 to MENUINFO3 are read in turn, which keeps menus grouped by menu number.
    for (int menu = 1; menu <= 3; ++menu) {
        for (const auto& [index, value] :
             NumberedValues(profile, "MENUINFO" + std::to_string(menu))) {
            skin.menus.push_back({menu, index, Texts<4>(SplitTokens(value), 0)});
        }
    }
    ReadCheckBoxes(profile, skin);
    return skin;
}

SkinDefinition ReadSkinDefinition(const std::filesystem::path& file) {
    return ReadSkinDefinition(ProfileFile::Load(file));
}

}  // namespace dialer::ui::skin
