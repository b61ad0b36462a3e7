#include <gtest/gtest.h>

#include "app/TelephoneLink.h"

namespace dialer::app {
namespace {

TEST(TelephoneLink, NumberForTheNumberBox) {
    const struct {
        const char* link;
        std::optional<std::string> number;
    } cases[] = {
        {"tel:+44123", "+44123"},
        {"TEL:+1-212-555-0100", "+12125550100"},
        {"tel:+44 (20) 7946.0958", "+442079460958"},
        {"tel:%2B44%20123", "+44123"},
        {"tel://600", "600"},
        {"tel:7042;phone-context=example.com", "7042"},
        {"tel:*21#", "*21#"},
        {"sip:1002@127.0.0.1", "1002"},
        {"sips:+44123;user=phone@proxy.example;transport=udp", "+44123"},
        {"sip:2002:secret@127.0.0.1:5070", "2002"},
        // Nothing to dial: a name, no user, an empty or lone "+", a "+" inside, a bad
        // escape, an overlong number, another scheme, no scheme at all.
        {"sip:alice@example.com", std::nullopt},
        {"sip:127.0.0.1", std::nullopt},
        {"tel:", std::nullopt},
        {"tel:+", std::nullopt},
        {"tel:44+123", std::nullopt},
        {"tel:%2", std::nullopt},
        {"tel:%zz44", std::nullopt},
        {"tel:1-800-FLOWERS", std::nullopt},
        {"mailto:600@example.com", std::nullopt},
        {"+44123", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberFromLink(c.link), c.number) << c.link;
    }
    EXPECT_TRUE(NumberFromLink("tel:" + std::string(64, '1')));
    EXPECT_FALSE(NumberFromLink("tel:" + std::string(65, '1')));
}

}  // namespace
}  // namespace dialer::app
