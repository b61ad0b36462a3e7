// Paths that once left the window in a state only a restart would leave: every one must
// end online (or plainly not connected), with a working media session and no stray
// records, timers or rejects.

#include <gtest/gtest.h>

#include "SessionRig.h"

namespace dialer::app::test {
namespace {

// The log lines written since `start`.
std::vector<std::string> Since(const SessionRig& rig, std::size_t start) {
    return {rig.recorder.log.begin() + static_cast<std::ptrdiff_t>(start), rig.recorder.log.end()};
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int Records(const SessionRig& rig) {
    return static_cast<int>(
        std::count_if(rig.recorder.log.begin(), rig.recorder.log.end(),
                      [](const std::string& line) { return line.starts_with("record "); }));
}

void StartOnline(SessionRig& rig) {
    rig.StoreCredentials(false);
    ASSERT_TRUE(rig.window->Start());
    rig.Pump();
}

// The window is idle and usable: online, no call flags or call timer, and Close works.
void ExpectIdle(SessionRig& rig) {
    EXPECT_EQ(rig.Status(), "ONLINE_STATUS_LABEL");
    EXPECT_FALSE(rig.window->State().inCall);
    EXPECT_FALSE(rig.window->State().callConnected);
    EXPECT_FALSE(rig.view.timers.contains(kCallTimer.id));
    rig.window->OnMessage(kCloseMessage, 0, 0);
    EXPECT_EQ(rig.view.endedWith, 0) << "the window closes";
}

TEST(SessionRecovery, EveryEndOfTheSettingsWindowRebuildsTheMediaSession) {
    struct Case {
        const char* name;
        int result;
        bool afterLogin;  // the window that opens by itself when no audio device is stored
    };
    for (const Case& c : {Case{"Cancelled", 0, false}, Case{"Closed", 100, false},
                          Case{"AudioDevice", kSettingsResultAudioDevice, false},
                          Case{"CancelledAfterLogin", 0, true}}) {
        SessionRig rig;
        rig.children.settingsResult = c.result;
        if (c.afterLogin) {
            rig.StoreCredentials(true);
            rig.window->Start();
            rig.Pump();
            rig.settings.dialerFlags.openSettingsWithoutAudioDevice = 1;
            rig.settings.audioDevice.clear();
            rig.settings.audioDeviceIndex = 0;
            rig.window->OnMessage(kLoginAnswer, 0, 0);
        } else {
            StartOnline(rig);
            rig.settings.audioDevice = "Headset";
            rig.settings.audioDeviceIndex = 1;
            rig.window->SettingsButton();
        }
        const auto prepared =
            std::find(rig.recorder.log.begin(), rig.recorder.log.end(), "sip.prepare-for-settings");
        ASSERT_NE(prepared, rig.recorder.log.end()) << c.name;
        const std::string rebuilt =
            c.afterLogin ? "sip.apply-audio  0" : "sip.apply-audio Headset 1";
        EXPECT_NE(std::find(prepared, rig.recorder.log.end(), rebuilt), rig.recorder.log.end())
            << c.name;
        EXPECT_EQ(rig.sounds.device, rig.settings.audioDeviceIndex) << c.name << ": key tones";
    }
}

TEST(SessionRecovery, ASipPortThatCannotBeBoundShowsNotConnectedAndKeepsSettingsReachable) {
    for (const bool webLogin : {false, true}) {
        SessionRig rig;
        rig.sip.initSucceeds = false;
        rig.StoreCredentials(webLogin);
        rig.window->Start();
        rig.Pump();
        if (webLogin) {
            rig.window->OnMessage(kLoginAnswer, 0, 0);
            rig.Pump();
        }
        EXPECT_EQ(rig.recorder.Count("settings.run 3"), 1) << webLogin;
        EXPECT_EQ(rig.Status(), "DISCONNECTED_STATUS_LABEL") << webLogin;

        // The user fixes the port from the settings button: the stack starts, online.
        rig.sip.initSucceeds = true;
        rig.children.settingsResult = kSettingsResultRestart;
        rig.window->SettingsButton();
        rig.Pump();
        EXPECT_TRUE(rig.recorder.Has("settings.run 1")) << webLogin;
        EXPECT_TRUE(rig.window->State().stackStarted) << webLogin;
        EXPECT_EQ(rig.Status(), "ONLINE_STATUS_LABEL") << webLogin;
        if (webLogin) {
            EXPECT_EQ(rig.recorder.log.back(), "sip.register 1001,1002")
                << "the login's numbers register with the stack that now runs";
        }
    }
}

TEST(SessionRecovery, ACallerWhoHangsUpJustAsTheCallIsAnsweredLeavesTheWindowOnline) {
    // The CANCEL reaches the stack before the answer, or just after it (the stack then
    // ends the answered call with a BYE: 1000); a stack that reports 2002 late is covered
    // too.
    const std::vector<std::vector<int>> orders = {
        {kEventRemoteCancelled, kEventRemoteHungUp},
        {kEventConnected, kEventCallEnded, kEventRemoteHungUp},
        {kEventConnected, kEventRemoteCancelled, kEventRemoteHungUp},
    };
    for (const auto& events : orders) {
        SessionRig rig;
        StartOnline(rig);
        rig.Event(kEventIncomingCall);
        rig.window->AnswerIncomingCall();
        for (const int code : events) {
            rig.Event(code);
        }
        EXPECT_FALSE(rig.recorder.Has("sip.reject")) << events.size();
        EXPECT_EQ(Records(rig), 1) << events.size();
        ExpectIdle(rig);
    }
}

TEST(SessionRecovery, ACallTheStackRefusesAtOnceSaysSoAndLeavesTheWindowOnline) {
    SessionRig rig;
    StartOnline(rig);
    rig.sip.makeCallResult = 4;
    rig.window->CallButton("5551234");
    EXPECT_TRUE(rig.recorder.Has("notify IDS_NOTIFICATION_GENERAL 500/6000/500"));
    EXPECT_EQ(rig.view.elements["CALL_TIMER"], "00:00:00");
    ExpectIdle(rig);
}

TEST(SessionRecovery, ACallTheUserHungUpIsRecordedOnceWhateverCrossesTheHangUp) {
    SessionRig rig;
    StartOnline(rig);
    rig.window->CallButton("5551234");
    rig.Event(kEventConnected);
    rig.window->HangUpButton();
    // The far end's BYE crossed ours: the stack reports the call ended by the far end.
    rig.Event(kEventCallEnded);
    rig.Event(kEventRemoteHungUp);
    EXPECT_EQ(Records(rig), 1);
    ExpectIdle(rig);
}

TEST(SessionRecovery, ARefusedRegistrationWritesNoCallRecord) {
    SessionRig rig;
    StartOnline(rig);
    rig.window->CallButton("5551234");
    rig.Event(kEventConnected);
    rig.window->HangUpButton();
    rig.Event(kEventCallEnded);
    ASSERT_EQ(Records(rig), 1);

    const std::size_t start = rig.recorder.log.size();
    rig.Event(403);  // a REGISTER refresh refused while no call is up
    EXPECT_EQ(Records(rig), 1);
    EXPECT_TRUE(Contains(Since(rig, start), "notify IDS_NOTIFICATION_GENERAL 500/6000/500"));
    ExpectIdle(rig);
}

TEST(SessionRecovery, TheNoAnswerTimerEndsWithTheAnswerAndRejectsOnlyItsOwnCall) {
    SessionRig rig;
    StartOnline(rig);
    rig.Event(kEventIncomingCall);
    rig.window->AnswerIncomingCall();
    EXPECT_FALSE(rig.view.timers.contains(kIncomingCallTimer.id));
    rig.Event(kEventConnected);
    rig.Event(kEventCallEnded);

    // Our own later call, then a late reject path (a stale timer, the window's close).
    rig.window->CallButton("5551234");
    rig.window->EndIncomingCall();
    EXPECT_FALSE(rig.recorder.Has("sip.reject"));
    EXPECT_TRUE(rig.window->State().inCall);
}

TEST(SessionRecovery, OnlyNumbersDialledFromTheNumberBoxEnterTheRedialList) {
    SessionRig rig;
    StartOnline(rig);
    rig.Event(kEventIncomingCall);
    rig.window->AnswerIncomingCall();
    rig.Event(kEventConnected);
    rig.Event(kEventCallEnded);
    EXPECT_FALSE(rig.recorder.Has("redial.add 1001")) << "the subscriber's own number";

    rig.window->CallButton("5551234");
    rig.Event(kEventConnected);
    EXPECT_TRUE(rig.recorder.Has("redial.add 5551234"));
}

TEST(SessionRecovery, ShutdownEndsTheCallInProgress) {
    struct Case {
        const char* name;
        bool answered;
        const char* ending;
    };
    for (const Case& c :
         {Case{"Answered", true, "sip.hangup"}, Case{"Ringing", false, "sip.reject"}}) {
        SessionRig rig;
        StartOnline(rig);
        rig.Event(kEventIncomingCall);
        if (c.answered) {
            rig.window->AnswerIncomingCall();
        }
        rig.window->Shutdown();
        EXPECT_EQ(rig.recorder.Count(c.ending), 1) << c.name;
    }
}

}  // namespace
}  // namespace dialer::app::test
