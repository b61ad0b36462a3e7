/*
 * Table-driven checks of CheckSettingsFields. Each row starts from ports that pass, changes them
 * in one way, and expects either no problem or the message key and focus field of the first failed
 * check. The function takes the fields by reference and corrects some values in place before
 * checking; the last test shows this with the numbers written back. A message key alone does not
 * fix the focus: a proxy port above range reports the zero-port key with no field.
 */
#include <gtest/gtest.h>

#include "ui/settings/SettingsForm.h"

namespace dialer::ui {
namespace {

// These values are chosen so no check fails. Both SIP ports are non-zero, the local port 5070 lies
// outside the RTP range 20000 to 20100, and the relay port differs from the local one.
SettingsFields Valid() {
    SettingsFields fields;
    fields.proxyPort = 5060;
    fields.localPort = 5070;
    fields.vpnPort = 7000;
    fields.rtpLowPort = 20000;
    fields.rtpHighPort = 20100;
    return fields;
}

struct CheckRow {
    const char* name;
    void (*change)(SettingsFields&);
    const char* messageKey;  // nullptr: accepted
    SettingsField focus;
};

// Lets gtest print a failing row by its name instead of its raw bytes.
void PrintTo(const CheckRow& row, std::ostream* out) {
    *out << row.name;
}

class SettingsChecks : public testing::TestWithParam<CheckRow> {};

TEST_P(SettingsChecks, FirstFailedCheckNamesItsMessageAndField) {
    SettingsFields fields = Valid();
    GetParam().change(fields);
    const auto problem = CheckSettingsFields(fields);
    if (GetParam().messageKey == nullptr) {
        // The streamed text is only evaluated when the expectation fails, which is when problem
        // holds a value. So the dereference never runs on an empty result.
        EXPECT_FALSE(problem) << problem->messageKey;
        return;
    }
    ASSERT_TRUE(problem);
    EXPECT_STREQ(problem->messageKey, GetParam().messageKey);
    EXPECT_EQ(problem->focus, GetParam().focus);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsChecks,
    testing::Values(CheckRow{"Valid", [](SettingsFields&) {}, nullptr, SettingsField::None},
                    CheckRow{"ProxyPortZero", [](SettingsFields& f) { f.proxyPort = 0; },
                             "IDS_SIP_PROXY_PORT_ZERO", SettingsField::ProxyPort},
                    CheckRow{"LocalPortZero", [](SettingsFields& f) { f.localPort = 0; },
                             "IDS_LOCAL_PORT_ZERO", SettingsField::LocalPort},
                    CheckRow{"VpnOnSamePort",
                             [](SettingsFields& f) {
                                 // The relay port only clashes with the local port while the relay
                                 // is on. The next row has the same ports with the relay off, and
                                 // it passes.
                                 f.vpnActivated = true;
                                 f.vpnPort = f.localPort;
                             },
                             "IDS_LOCAL_PORT_VPN", SettingsField::LocalPort},
                    CheckRow{"VpnOffSamePortIsFine",
                             [](SettingsFields& f) { f.vpnPort = f.localPort; }, nullptr,
                             SettingsField::None},
                    CheckRow{"RangeReversed", [](SettingsFields& f) { f.rtpLowPort = 20100; },
                             "IDS_RTP_PORT_RANGE", SettingsField::RtpHighPort},
                    CheckRow{"HighPortZero", [](SettingsFields& f) { f.rtpHighPort = 0; },
                             "IDS_RTP_PORT_HIGH_ZERO", SettingsField::RtpHighPort},
                    CheckRow{"LocalInsideRtpRange",
                             [](SettingsFields& f) {
                                 f.localPort = 5060;
                                 f.rtpLowPort = 5000;
                                 f.rtpHighPort = 6000;
                             },
                             "IDS_PORTS_RANGE", SettingsField::LocalPort},
                    CheckRow{"ProxyPortTooHigh", [](SettingsFields& f) { f.proxyPort = 70000; },
                             "IDS_SIP_PROXY_PORT_ZERO", SettingsField::None},
                    CheckRow{"VpnPortTooHigh",
                             [](SettingsFields& f) {
                                 f.vpnActivated = true;
                                 f.vpnPort = 70000;
                             },
                             "IDS_VPN_PORT_ZERO", SettingsField::VpnPort}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SettingsChecks, CorrectionsComeBeforeTheChecks) {
    SettingsFields fields = Valid();
    // Low 8 goes up to 10 and high 70000 down to 65000. The local port 5 then lies below that
    // range, so no check fails.
    fields.localPort = 5;  // below the corrected range
    fields.rtpLowPort = 8;
    fields.rtpHighPort = 70000;
    EXPECT_FALSE(CheckSettingsFields(fields));
    EXPECT_EQ(fields.rtpLowPort, 10);
    EXPECT_EQ(fields.rtpHighPort, 65000);

    fields = Valid();
    fields.localPort = -3;
    EXPECT_FALSE(CheckSettingsFields(fields));
    // A negative local port is replaced by 6060.
    EXPECT_EQ(fields.localPort, 6060);
    fields = Valid();
    fields.localPort = 70000;
    EXPECT_FALSE(CheckSettingsFields(fields));
    // Above range, the local port becomes the RTP low port less two: 20000 - 2 = 19998.
    EXPECT_EQ(fields.localPort, 19998) << "RTP low port - 2";
}

}  // namespace
}  // namespace dialer::ui
