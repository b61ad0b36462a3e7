// Every session event, from a defined starting point, with what it shows, notifies,
// records and which timers and flags it changes.

#include <gtest/gtest.h>

#include "SessionRig.h"

namespace dialer::app::test {
namespace {

// The call state set up before the event. Incoming comes from kEventIncomingCall, the others from
// CallButton. Ringback and Connected add remote ringing, and Connected also adds kEventConnected.
enum class Before { Online, Incoming, Calling, Ringback, Connected };

// One row per event code: the state to start from, and the expected status, notification,
// end-of-call record and extra log lines. It also holds the call and ringback flags expected
// afterwards.
struct EventRow {
    const char* name;
    Before before;
    int code;
    const char* status;                // the key shown in Call_STATUS, or nullptr for no change
    const char* notified;              // the notification key, or nullptr for none
    bool recorded;                     // an end-of-call record was written
    std::vector<std::string> effects;  // further lines the event must log
    // Compared with the window's inCall and ringbackPlaying state once the event has run.
    bool inCallAfter;
    bool ringbackAfter;
};

// Prints the row name, so gtest reports a failing row by name.
void PrintTo(const EventRow& row, std::ostream* out) {
    *out << row.name;
}

// Each EventRow runs as its own test, named after the row.
class SessionEvents : public testing::TestWithParam<EventRow> {};

// A session online with stored credentials, without the web service.
void StartOnline(SessionRig& rig) {
    rig.StoreCredentials(false);
    ASSERT_TRUE(rig.window->Start());
    rig.Pump();
}

TEST_P(SessionEvents, ReactAsTheTableSays) {
    const EventRow& row = GetParam();
    SessionRig rig;
    StartOnline(rig);
    // The setup events add up, so Connected passes through the calling and ringback states first.
    if (row.before == Before::Incoming) {
        rig.Event(kEventIncomingCall);
    } else if (row.before != Before::Online) {
        rig.window->CallButton("5551234");
    }
    if (row.before == Before::Ringback || row.before == Before::Connected) {
        rig.Event(kEventRemoteRinging);
    }
    if (row.before == Before::Connected) {
        rig.Event(kEventConnected);
    }
    // Status and log length are taken after setup, so only the lines logged by the tested event
    // are checked.
    const std::string statusBefore = rig.Status();
    const std::size_t logStart = rig.recorder.log.size();

    rig.Event(row.code);

    // The cast turns the size into the iterator's signed difference type.
    const std::vector<std::string> after(rig.recorder.log.begin() + static_cast<long>(logStart),
                                         rig.recorder.log.end());
    const auto has = [&](const std::string& line) {
        return std::find(after.begin(), after.end(), line) != after.end();
    };
    // A null status means the event must leave the status as it was.
    EXPECT_EQ(rig.Status(), row.status != nullptr ? row.status : statusBefore);
    bool notified = false;
    bool recorded = false;
    // Each notify line must name the row's key with the fixed 500/6000/500 suffix. A row without a
    // key must log no notify line.
    for (const auto& line : after) {
        if (line.starts_with("notify ")) {
            notified = true;
            EXPECT_EQ(line, std::string("notify ") + (row.notified ? row.notified : "") +
                                " 500/6000/500");
        }
        recorded = recorded || line.starts_with("record ");
    }
    EXPECT_EQ(notified, row.notified != nullptr);
    EXPECT_EQ(recorded, row.recorded);
    // Each listed effect only has to be present; other lines the event logs are not checked.
    for (const auto& effect : row.effects) {
        EXPECT_TRUE(has(effect)) << "missing: " << effect;
    }
    EXPECT_EQ(rig.window->State().inCall, row.inCallAfter);
    // These flags catch state the status label hides. For example, in EndedLocallyKeepsRingback
    // the call ends but ringback stays on.
    EXPECT_EQ(rig.window->State().ringbackPlaying, row.ringbackAfter);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, SessionEvents,
    testing::Values(
        EventRow{"Calling", Before::Calling, 2, "CONECT_STATUS_LABEL", nullptr, false, {}, true, false},
        EventRow{"LoggingIn", Before::Online, 8, "LOGIN_STATUS_LABEL", nullptr, false, {}, false, false},
        EventRow{"Ringing", Before::Calling, 180, "RING_STATUS_LABEL", nullptr, false,
                 {"sound.ring 195"}, true, true},
        EventRow{"EarlyMediaStopsRingback", Before::Ringback, 183, "RING_STATUS_LABEL", nullptr, false,
                 {"sound.stop"}, true, false},
        EventRow{"Connected", Before::Ringback, 200, "IN_CALL_STATUS_LABEL", nullptr, false,
                 {"sound.stop", "timer.start 100 1000", "redial.add 5551234"}, true, false},
        EventRow{"AnswerUnusable", Before::Calling, 488, "RING_STATUS_LABEL", nullptr, false, {}, true, false},
        EventRow{"EndedAfterConnect", Before::Connected, 1000, "ONLINE_STATUS_LABEL", nullptr, false,
                 {"timer.start 201 5000", "timer.kill 100"}, false, false},
        EventRow{"CancelSent", Before::Ringback, 2000, "ONLINE_STATUS_LABEL", nullptr, false,
                 {"sound.stop"}, false, false},
        EventRow{"EndedLocallyKeepsRingback", Before::Ringback, 2001, "ONLINE_STATUS_LABEL", nullptr,
                 false, {}, false, true},
        EventRow{"RemoteCancelled", Before::Incoming, 2002, "ONLINE_STATUS_LABEL", nullptr, false,
                 {"sip.reject", "incoming.close"}, false, false},
        EventRow{"MailWaiting", Before::Online, 2003, nullptr, "IDS_NOTIFICATION_MAIL", false,
                 {"tray.mail APP_NAME - You have a new Voice Mail"}, false, false},
        EventRow{"NoMailWaiting", Before::Online, 2004, nullptr, nullptr, false, {"tray.app APP_NAME"},
                 false, false},
        EventRow{"RemoteHungUp", Before::Connected, 2005, nullptr, nullptr, true, {}, true, false},
        EventRow{"RelaySilentDuringACall", Before::Connected, 5200, nullptr, "IDS_NOTIFICATION_VPN_NO_ANSWER",
                 false, {}, true, false},
        EventRow{"Failure401", Before::Ringback, 401, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_401", true,
                 {"sound.stop"}, false, false},
        EventRow{"Failure402", Before::Calling, 402, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_402", true,
                 {}, false, false},
        EventRow{"Failure404", Before::Calling, 404, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_484", true,
                 {}, false, false},
        EventRow{"Failure484", Before::Calling, 484, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_484", true,
                 {}, false, false},
        EventRow{"Busy486", Before::Calling, 486, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_486", true,
                 {}, false, false},
        EventRow{"Silent407", Before::Ringback, 407, "ONLINE_STATUS_LABEL", nullptr, false,
                 {"sound.stop"}, false, false},
        EventRow{"Silent481", Before::Calling, 481, "ONLINE_STATUS_LABEL", nullptr, false, {}, false, false},
        EventRow{"Silent487", Before::Calling, 487, "ONLINE_STATUS_LABEL", nullptr, false, {}, false, false},
        EventRow{"OtherFailure503", Before::Calling, 503, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_GENERAL",
                 true, {}, false, false},
        EventRow{"BuildError5", Before::Calling, 5, "ONLINE_STATUS_LABEL", "IDS_NOTIFICATION_GENERAL",
                 true, {}, false, false}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(SessionEvents, EndedCallWithoutConnectionRequestsNoRefresh) {
    SessionRig rig;
    StartOnline(rig);
    rig.window->CallButton("5551234");
    // The call ends without kEventConnected, so no balance refresh timer may be started.
    rig.Event(kEventCallEnded);
    EXPECT_FALSE(rig.view.timers.contains(kBalanceRefreshTimer.id));
}

TEST(SessionEvents, AnsweredCallLeavesNoRingbackFlagForTheNextCall) {
    SessionRig rig;
    StartOnline(rig);
    // Two full calls, each through remote ringing, connect and end. Ringback must play in both, so
    // the ringback state must not carry over into the next call.
    for (int call = 0; call < 2; ++call) {
        rig.window->CallButton("5551234");
        rig.Event(kEventRemoteRinging);
        rig.Event(kEventConnected);
        rig.Event(kEventCallEnded);
    }
    EXPECT_EQ(rig.recorder.Count("sound.ring 195"), 2);
}

TEST(SessionEvents, CallTimerTicksInTheProvisionedFormat) {
    SessionRig rig;
    StartOnline(rig);
    rig.window->CallButton("5551234");
    rig.Event(kEventConnected);
    // 3723 s is 1 h 2 min 3 s, so the display must read 01:02:03.
    rig.now += 3723;
    ASSERT_TRUE(rig.Fire(kCallTimer.id));
    EXPECT_EQ(rig.view.elements["CALL_TIMER"], "01:02:03");
}

}  // namespace
}  // namespace dialer::app::test
