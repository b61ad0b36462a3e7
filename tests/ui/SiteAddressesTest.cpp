/*
 * Checks that reading a skin file's IPADDRESSINFO section replaces the settings' address list and
 * domain suffix. IpVector splits at every comma and keeps the empty piece between two commas,
 * while an empty value or no key at all leaves an empty list and an empty suffix.
 */
#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "ui/SiteAddresses.h"

namespace dialer::ui {
namespace {

TEST(SiteAddresses, IpVectorSplitsAtEveryCommaAndEmptyGivesNoList) {
    struct Case {
        std::string lines;
        std::vector<std::string> ipList;
        std::string suffix;
    };
    const Case cases[] = {
        {"IpVector=127.0.0.11,127.0.0.12\r\nDomainSuffix=.voip.test\r\n",
         {"127.0.0.11", "127.0.0.12"},
         ".voip.test"},
        {"IpVector=127.0.0.11\r\n", {"127.0.0.11"}, ""},
        {"IpVector=127.0.0.11,,127.0.0.13\r\n", {"127.0.0.11", "", "127.0.0.13"}, ""},
        {"IpVector=\r\n", {}, ""},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        dialer::test::TempFolder folder;
        dialer::test::WriteFile(folder / "skin.ini",
                                "\xEF\xBB\xBF[IPADDRESSINFO]\r\n" + c.lines + "[OTHER]\r\n");
        settings::AppSettings settings;
        // A stale entry set beforehand shows that each read replaces the list instead of appending
        // to it, the empty cases included.
        settings.ipList = {"stale"};
        ReadSiteAddresses(folder / "skin.ini", settings);
        EXPECT_EQ(settings.ipList, c.ipList) << c.lines;
        EXPECT_EQ(settings.domainSuffix, c.suffix) << c.lines;
    }
}

}  // namespace
}  // namespace dialer::ui
