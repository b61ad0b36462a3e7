/*
 * Turns a login answer's PromoURL, PromoTitle and PromoSize tags into a Promotion, with Decimal
 * reading each comma-separated part of PromoSize so that only valid parts overwrite the struct's
 * defaults.
 */
#include "web/Promotion.h"

#include <array>
#include <charconv>
#include <string_view>

namespace dialer::web {
namespace {

// Trims spaces at both ends, but not tabs, then needs one whole int with an optional "-": " 5 "
// gives 5, while "5x" and "" give nothing.
std::optional<int> Decimal(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Promotion> ReadPromotion(const ServiceAnswer& answer) {
    std::optional<std::string> url = answer.Text("PromoURL");
    if (!url || url->empty()) {
        return std::nullopt;
    }
    Promotion promotion;
    promotion.url = std::move(*url);
    promotion.title = answer.Text("PromoTitle").value_or("");
    // Cut at the first three commas: x, y, width, and the rest is the height.
    const std::string sizeText = answer.Text("PromoSize").value_or("");
    std::string_view size = sizeText;
    std::array<int*, 4> parts = {&promotion.x, &promotion.y, &promotion.width, &promotion.height};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The fourth part takes all that remains, so "1,2,3,4,5" gives the height text "4,5",
        // which is no number and keeps 500; "10,20,abc,-5" sets x 10 and y 20 and keeps both
        // extents at 500.
        const std::size_t comma = index < 3 ? size.find(',') : std::string_view::npos;
        if (const std::optional<int> value = Decimal(size.substr(0, comma))) {
            const bool extent = index >= 2;
            if (!extent || *value > 0) {
                *parts[index] = *value;
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        size.remove_prefix(comma + 1);
    }
    return promotion;
}

}  // namespace dialer::web
