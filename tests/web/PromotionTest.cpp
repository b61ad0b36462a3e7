/*
 * Checks ReadPromotion on login answers. No promotion comes back unless PromoURL holds text.
 * PromoSize is split at its first three commas into x, y, width and height; each part that is
 * absent or not a number keeps its default of 0, 0, 500 or 500, and a width or height that is not
 * positive also falls back to 500.
 */
#include <gtest/gtest.h>

#include "web/Promotion.h"

namespace dialer::web {
namespace {

// Wraps the given tags in a login answer whose ErrorID is 0, so each case changes only the
// promotion tags.
ServiceAnswer Answer(const std::string& tags) {
    return {AnswerKind::kLogin, "<Root><ErrorID>0</ErrorID>" + tags + "</Root>"};
}

TEST(Promotion, NoPageNoPromotion) {
    // A size with no URL, or an empty PromoURL element, gives no promotion at all.
    EXPECT_FALSE(ReadPromotion(Answer("<PromoSize>1,2,3,4</PromoSize>")));
    EXPECT_FALSE(ReadPromotion(Answer("<PromoURL></PromoURL>")));
}

TEST(Promotion, SizeCutAtTheFirstThreeCommasWithDefaults) {
    const struct {
        const char* size;
        int x, y, width, height;
    } kCases[] = {
        {"10,20,300,200", 10, 20, 300, 200}, {"10,20,300", 10, 20, 300, 500},
        {"10,20", 10, 20, 500, 500},         {"", 0, 0, 500, 500},
        {"-5,7,0,-1", -5, 7, 500, 500},   // no window of no size
        {"a,20,b,200", 0, 20, 500, 200},  // parts that are no numbers keep their default
        {"1,2,3,4,5", 1, 2, 3, 500},      // the rest after the third comma is no number
    };
    // Every row carries the same URL and title, so only the four numbers differ; for "10,20,300"
    // the missing fourth part leaves height at 500.
    for (const auto& c : kCases) {
        const std::optional<Promotion> promotion = ReadPromotion(
            Answer(std::string("<PromoURL>http://127.0.0.1/promo</PromoURL><PromoSize>") + c.size +
                   "</PromoSize><PromoTitle>Spring offer</PromoTitle>"));
        // ASSERT ends the loop at the first row that gives no promotion and names its size string.
        ASSERT_TRUE(promotion) << c.size;
        EXPECT_EQ(promotion->url, "http://127.0.0.1/promo");
        EXPECT_EQ(promotion->title, "Spring offer");
        EXPECT_EQ((std::array{promotion->x, promotion->y, promotion->width, promotion->height}),
                  (std::array{c.x, c.y, c.width, c.height}))
            << c.size;
    }
}

}  // namespace
}  // namespace dialer::web
