#pragma once

// The promotion of a login answer: a page of the service shown in the dialer's browser
// window at the place and size the answer gives, with its title.

#include <optional>
#include <string>

#include "web/ServiceAnswer.h"

namespace dialer::web {

struct Promotion {
    std::string url;
    std::string title;
    // The window's frame in screen pixels; the page area is 6 pixels narrower and 25
    // lower (the window's border and title bar).
    int x = 0;
    int y = 0;
    int width = 500;
    int height = 500;
};

inline constexpr int kPromotionFrameWidth = 6;
inline constexpr int kPromotionFrameHeight = 25;

// Nothing when PromoURL is absent or empty. PromoSize is "x,y,width,height" in decimal;
// a part that is missing or not a number keeps its default (0, 0, 500, 500), and a width
// or height that is not positive takes the default too.
std::optional<Promotion> ReadPromotion(const ServiceAnswer& answer);

}  // namespace dialer::web
