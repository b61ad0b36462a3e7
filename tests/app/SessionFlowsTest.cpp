// The session's flows over time: start, login, log-off, balance refresh, incoming calls.

#include <gtest/gtest.h>

#include "language/LanguageTable.h"

#include "SessionRig.h"

namespace dialer::app::test {
namespace {

// True when any logged line begins with `prefix`. Tests use it to show that a whole family of
// calls (every "sip." or "web." line) never happened, which Has cannot do because it matches whole
// lines only.
bool Starts(const Recorder& recorder, const std::string& prefix) {
    return std::any_of(recorder.log.begin(), recorder.log.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

TEST(SessionFlows, WithoutCredentialsTheLoginWindowComesAfterFiftyMilliseconds) {
    SessionRig rig;
    ASSERT_TRUE(rig.window->Start());
    // Start only arms the timer; the map holds the period the window asked for.
    EXPECT_EQ(rig.view.timers.at(kLoginAtStartTimer.id), std::chrono::milliseconds(50));
    EXPECT_FALSE(rig.recorder.Has("login.run 0")) << "not before the timer";
    EXPECT_EQ(rig.view.elements["CALL_TIMER"], "00:00:00");
    EXPECT_EQ(rig.view.timers.at(kNumberBoxTimer.id), std::chrono::milliseconds(500));

    // Without this queued Close, RunLogin would return Ok and fill in user 1001 and pin 2468.
    rig.children.loginResults = {kLoginResultClose};
    // Fire returns false for a timer that is not running, so the ASSERT also proves Start armed
    // it; Fire pumps the posted messages too.
    ASSERT_TRUE(rig.Fire(kLoginAtStartTimer.id));
    EXPECT_TRUE(rig.recorder.Has("login.run 0"));
    // FakeView drops an id only on KillTimer, so the window itself killed the timer when it fired.
    EXPECT_FALSE(rig.view.timers.contains(kLoginAtStartTimer.id)) << "one-shot";
    EXPECT_EQ(rig.view.endedWith, 0) << "closing the login window ends the program";
    EXPECT_FALSE(Starts(rig.recorder, "sip.")) << "the network was never touched";
    EXPECT_FALSE(Starts(rig.recorder, "web."));
}

// No stored credentials: the login window's default Ok supplies 1001 and 2468, and with no
// XmlLogin key the stack is configured directly, with no web login.
TEST(SessionFlows, LoginWindowAtStartThenStartsTheStackWithoutXmlLogin) {
    SessionRig rig;
    rig.store->WriteDword("SIPProxy", 0);
    rig.window->Start();
    rig.Fire(kLoginAtStartTimer.id);
    // The user is the fake login window's loginUser, and the host is the rig's only ipList entry.
    EXPECT_TRUE(rig.recorder.Has("sip.configure 1001 127.0.0.1"));
    EXPECT_EQ(rig.Status(), "ONLINE_STATUS_LABEL");
}

// With XmlLogin stored, Start sends the web login at once. The refusal and the queued Close leave
// the login status, and the stack is never initialised.
TEST(SessionFlows, StoredCredentialsWithXmlLoginStartWithTheWebLogin) {
    SessionRig rig;
    rig.StoreCredentials(true);
    rig.account.answer = {LoginAnswerKind::kRefused, "", "", ""};
    rig.children.loginResults = {kLoginResultClose};
    rig.window->Start();
    // The line holds the done message id and the pair "1001:2468" that StoreCredentials encrypted
    // into UID.
    EXPECT_TRUE(rig.recorder.Has("web.login 1046 1001:2468"));
    // Delivers whatever the window posted during Start before the status is read.
    rig.Pump();
    EXPECT_EQ(rig.Status(), "LOGIN_STATUS_LABEL");
    EXPECT_FALSE(Starts(rig.recorder, "sip.init"));
}

// No XmlLogin key, so there is no web traffic and no REGISTER. The stack starts on the stored
// LocalPort 5070, the tray tip is the bare app name, and a 60 s balance timer is armed.
TEST(SessionFlows, StoredCredentialsWithoutXmlLoginGoOnlineWithoutWebOrRegister) {
    SessionRig rig;
    rig.StoreCredentials(false);
    rig.window->Start();
    rig.Pump();
    EXPECT_EQ(rig.Status(), "ONLINE_STATUS_LABEL");
    EXPECT_TRUE(rig.recorder.Has("sip.init 5070"));
    EXPECT_TRUE(rig.recorder.Has("tray.app APP_NAME"));
    EXPECT_EQ(rig.view.timers.at(kBalanceTimer.id), std::chrono::milliseconds(60000));
    EXPECT_FALSE(Starts(rig.recorder, "web."));
    EXPECT_FALSE(Starts(rig.recorder, "sip.register"));

    // Nothing was registered, so Close ends the window at once without unregistering.
    rig.window->OnMessage(kCloseMessage, 0, 0);
    EXPECT_EQ(rig.view.endedWith, 0) << "nothing registered: closes at once";
    EXPECT_FALSE(rig.recorder.Has("sip.unregister-all"));
}

// Logs in through the web service and leaves the session online with two numbers.
void LogIn(SessionRig& rig) {
    rig.StoreCredentials(true);
    rig.window->Start();
    rig.Pump();
    // This posted message stands in for the web service's reply; FakeAccount returns
    // account.answer from ReadLoginAnswer, which is accepted unless the test changed it.
    rig.window->OnMessage(kLoginAnswer, 0, 0);
    rig.Pump();
}

TEST(SessionFlows, SuccessfulLoginRegistersTheNumbersAndShowsThemInTheTray) {
    SessionRig rig;
    LogIn(rig);
    // "1001,1002" comes from FakeAccount::provision and is also appended to the tray tip after a
    // dash.
    EXPECT_TRUE(rig.recorder.Has("sip.register 1001,1002"));
    EXPECT_TRUE(rig.recorder.Has("tray.app APP_NAME-1001,1002"));
    EXPECT_EQ(rig.Status(), "ONLINE_STATUS_LABEL");
    EXPECT_EQ(rig.window->State().didList, "1001,1002");
}

TEST(SessionFlows, FailedLoginShowsTheErrorAndTheLoginWindowAgain) {
    SessionRig rig;
    rig.account.answer = {LoginAnswerKind::kRefused, "", "", ""};
    // The first refusal opens a login window answered Ok, which sends the web login again; the
    // second is answered Close.
    rig.children.loginResults = {kLoginResultOk, kLoginResultClose};
    LogIn(rig);
    EXPECT_TRUE(rig.recorder.Has("message APP_NAME: IDSLOGIN_ERROR"));
    // Only one login window has run so far, because the second answer has not been delivered yet.
    EXPECT_EQ(rig.recorder.Count("login.run 0"), 1);
    EXPECT_EQ(rig.recorder.Count("web.login 1046 1001:2468"), 2) << "OK retries the login";
    rig.window->OnMessage(kLoginAnswer, 0, 0);
    rig.Pump();
    EXPECT_EQ(rig.view.endedWith, 0) << "close on the second failure ends the program";
}

TEST(SessionFlows, MissingServiceAddressShowsTheErrorThenTheLoginWindow) {
    SessionRig rig;
    // ServiceAddress now returns an empty string, so the window shows the error without sending a
    // web login.
    rig.account.address.clear();
    rig.children.loginResults = {kLoginResultClose};
    rig.StoreCredentials(true);
    rig.window->Start();
    rig.Pump();
    EXPECT_TRUE(rig.recorder.Has("message APP_NAME: IDSLOGIN_ERROR"));
    EXPECT_TRUE(rig.recorder.Has("login.run 0"));
    EXPECT_FALSE(Starts(rig.recorder, "web.login"));
}

TEST(SessionFlows, LogOffUnregistersAndClosesAfterTwoSeconds) {
    SessionRig rig;
    LogIn(rig);
    rig.window->OnMessage(kCloseMessage, 0, 0);
    EXPECT_EQ(rig.Status(), "LOGINGOFF_STATUS_LABEL");
    EXPECT_TRUE(rig.recorder.Has("sip.unregister-all"));
    EXPECT_EQ(rig.view.timers.at(kLogOffTimer.id), std::chrono::milliseconds(2000));
    // EXPECT_FALSE on the optional checks that it is empty, i.e. nothing has ended yet; a value of
    // 0 would also count as ended.
    EXPECT_FALSE(rig.view.endedWith);
    ASSERT_TRUE(rig.Fire(kLogOffTimer.id));
    EXPECT_EQ(rig.view.endedWith, 0);
}

TEST(SessionFlows, SecondCloseDuringLogOffClosesAtOnce) {
    SessionRig rig;
    LogIn(rig);
    rig.window->OnMessage(kCloseMessage, 0, 0);
    // The second Close arrives while the log-off timer is still running.
    rig.window->OnMessage(kCloseMessage, 0, 0);
    EXPECT_EQ(rig.view.endedWith, 0);
    EXPECT_EQ(rig.recorder.Count("sip.unregister-all"), 1);
}

TEST(SessionFlows, CloseIsIgnoredDuringACall) {
    SessionRig rig;
    LogIn(rig);
    // An outgoing call makes the window ignore Close.
    rig.window->CallButton("5551234");
    rig.window->OnMessage(kCloseMessage, 0, 0);
    EXPECT_FALSE(rig.view.endedWith);
    EXPECT_FALSE(rig.recorder.Has("sip.unregister-all"));
}

TEST(SessionFlows, BalanceIsRefreshedOnceFiveSecondsAfterAConnectedCall) {
    SessionRig rig;
    LogIn(rig);
    rig.window->CallButton("5551234");
    rig.Event(kEventConnected);
    rig.window->HangUpButton();
    EXPECT_TRUE(rig.recorder.Has("sip.hangup"));
    // Starts rather than Has, because the record line goes on with times and rate text.
    EXPECT_TRUE(Starts(rig.recorder, "record 1 5551234"));
    rig.Event(kEventCallEnded);  // the BYE went out
    // Both the hang-up and the stack's call-ended event end the call; the exact line checks the id
    // and the 5000 ms period, and a count of 1 shows only one of them armed the timer.
    EXPECT_EQ(rig.recorder.Count("timer.start 201 5000"), 1) << "armed once, not twice";
    const int before = rig.recorder.Count("web.balance");
    ASSERT_TRUE(rig.Fire(kBalanceRefreshTimer.id));
    EXPECT_EQ(rig.recorder.Count("web.balance"), before + 1);
    // The window killed the timer when it fired, so a second Fire finds nothing.
    EXPECT_FALSE(rig.Fire(kBalanceRefreshTimer.id)) << "one-shot";
    EXPECT_FALSE(rig.window->State().refreshPending);
}

TEST(SessionFlows, CallLogOpensOutsideCallsAndGivesANumberBack) {
    SessionRig rig;
    // Before Start the button returns an empty number and opens no window.
    EXPECT_EQ(rig.window->CallLogButton(), "") << "not before the stack has started";
    EXPECT_FALSE(Starts(rig.recorder, "calllog.run"));
    rig.StoreCredentials(false);
    rig.window->Start();
    rig.children.callLogChoice = "5551234";
    EXPECT_EQ(rig.window->CallLogButton(), "5551234");
    // "calllog" is FakeHistory::LogFile; the last field is flags.callLogColumnOrder.
    EXPECT_TRUE(rig.recorder.Has("calllog.run calllog 1"));
    rig.window->CallButton("4420712");
    EXPECT_EQ(rig.window->CallLogButton(), "") << "refused while in call";
    EXPECT_EQ(rig.recorder.Count("calllog.run calllog 1"), 1);
}

TEST(SessionFlows, CallAppliesTheDiallingPrefixesAndTheRtpLowPort) {
    SessionRig rig;
    rig.StoreCredentials(false);
    rig.store->WriteDword("RTPPortLow", 20010);
    rig.store->WriteDword("Bandwidth", 2);
    rig.settings.prefixToRemove = "00";
    rig.settings.prefixToAdd = "9";
    rig.window->Start();
    // "0044123" loses the leading "00" and gains "9", giving "944123"; the call also gets
    // RTPPortLow 20010 and the stored Bandwidth 2 as its codec choice.
    rig.window->CallButton("0044123");
    EXPECT_TRUE(rig.recorder.Has("sip.call 944123 20010 2"));
    rig.window->CallButton("0044123");
    EXPECT_EQ(rig.recorder.Count("sip.call 944123 20010 2"), 1) << "refused while in call";
}

TEST(SessionFlows, TypedKeysPlayTonesOrSendDigitsInACall) {
    SessionRig rig;
    rig.StoreCredentials(false);
    rig.window->Start();
    // One kTypedCharacter message per key, with the character as the second argument.
    for (const char key : std::string("19*#0x")) {
        rig.window->OnMessage(kTypedCharacter, 0, key);
    }
    EXPECT_TRUE(rig.recorder.Has("sound.tone 143"));
    EXPECT_TRUE(rig.recorder.Has("sound.tone 151"));
    EXPECT_TRUE(rig.recorder.Has("sound.tone 152"));
    EXPECT_TRUE(rig.recorder.Has("sound.tone 167"));
    EXPECT_TRUE(rig.recorder.Has("sound.tone 155"));
    rig.window->CallButton("5551234");
    // In a call the key goes to SipStack::SendDigit.
    rig.window->OnMessage(kTypedCharacter, 0, '7');
    EXPECT_TRUE(rig.recorder.Has("sip.digit 7"));
    EXPECT_FALSE(rig.recorder.Has("sound.tone 149"));
}

// A fresh rig per test, with stored credentials and no XmlLogin key, so Start brings the stack up
// without web traffic.
class IncomingCalls : public testing::Test {
protected:
    IncomingCalls() { rig.StoreCredentials(false); }
    SessionRig rig;
};

TEST_F(IncomingCalls, NobodyAnswersForThirtyFiveSeconds) {
    rig.window->Start();
    rig.Event(kEventIncomingCall);
    // FakeSip::caller's number, display name and called number.
    EXPECT_TRUE(rig.recorder.Has("incoming.caller 5550100 Caller Name 1001"));
    EXPECT_TRUE(rig.recorder.Has("incoming.run"));
    EXPECT_EQ(rig.Status(), "INCOMMING_CALL_STATUS_LABEL");
    EXPECT_EQ(rig.view.timers.at(kIncomingCallTimer.id), std::chrono::milliseconds(35000));
    // The window stores the called number 1001 as dialledNumber.
    EXPECT_EQ(rig.window->State().callDirection, 2);
    EXPECT_EQ(rig.window->State().dialledNumber, "1001");
    // When the 35 s timer fires, the window rejects the call, stops the ringtone, closes the
    // incoming window and kills the timer.
    ASSERT_TRUE(rig.Fire(kIncomingCallTimer.id));
    EXPECT_TRUE(rig.recorder.Has("sip.reject"));
    EXPECT_TRUE(rig.recorder.Has("ringtone.stop"));
    EXPECT_TRUE(rig.recorder.Has("incoming.close"));
    EXPECT_FALSE(rig.view.timers.contains(kIncomingCallTimer.id));
}

TEST(IncomingCallRing, RingtoneChoiceFallsBackToTheBuiltInRing) {
    struct Case {
        std::int32_t index;
        bool fileExists;
        bool ringtonePlayed;
    };
    // Only index 0 with an existing file plays the ringtone. A missing file, an index past the
    // one-entry list (1) and -1 all fall back to the built-in ring.
    for (const Case& c : {Case{0, true, true}, Case{0, false, false}, Case{1, true, false},
                          Case{-1, true, false}}) {
        SessionRig rig;
        rig.StoreCredentials(false);
        rig.store->WriteDword("AudioDevIndex", 1);
        rig.window->Start();
        const std::string bell = (rig.folder / "bell.wav").string();
        if (c.fileExists) {
            dialer::test::WriteFile(bell, "RIFF");
        }
        rig.settings.ringtonePaths = {bell};
        rig.settings.ringtoneIndex = c.index;
        rig.Event(kEventIncomingCall);
        EXPECT_EQ(rig.recorder.Has("ringtone.play " + bell + " 1"), c.ringtonePlayed) << c.index;
        // Both expected lines end in 1, the AudioDevIndex written above.
        EXPECT_EQ(rig.recorder.Has("sound.ring 195 on 1"), !c.ringtonePlayed) << c.index;
    }
}

TEST(CallDevices, StoredByNameFoundAgainWhereverTheyAreAndMissedAloud) {
    SessionRig rig;
    rig.StoreCredentials(false);
    rig.window->Start();
    const std::string bell = (rig.folder / "bell.wav").string();
    dialer::test::WriteFile(bell, "RIFF");
    rig.settings.ringtonePaths = {bell};
    rig.settings.ringtoneIndex = 0;
    rig.settings.audioDevice = "Headset";
    rig.settings.ringDevice = "Speaker";
    // The rig gives each key its own name, so the missing-device text is set here to make the
    // notice read "Missing Headset".
    language::LanguageTable::Instance().Set("IDS_NOTIFICATION_DEVICE_MISSING", "Missing %s");
    const std::string missed = "notify Missing Headset 500/6000/500";
    const struct {
        std::vector<std::string> connected;
        int callDevice;  // what key tones and the call use
        int ringDevice;
        bool missed;
    } cases[] = {
        {{"Speaker", "Headset"}, 1, 0, false},
        {{"Speaker"}, 0, 0, true},                      // headset unplugged
        {{"HDMI", "Headset", "Speaker"}, 1, 2, false},  // both back, elsewhere
        {{"Headset"}, 0, 0, false},                     // no ring device: ring with the call
    };
    for (const auto& c : cases) {
        // Labels failures with the size of the connected list.
        SCOPED_TRACE(c.connected.size());
        // Clearing the log leaves Has and Count only this case's lines.
        rig.recorder.log.clear();
        rig.ringtones.names = c.connected;
        rig.Event(kEventIncomingCall);
        // The ring device is where "Speaker" sits in this case's list, or 0 when it is absent.
        EXPECT_TRUE(rig.recorder.Has("ringtone.play " + bell + " " + std::to_string(c.ringDevice)));
        // The call device is where "Headset" sits now, or 0 when it is unplugged.
        EXPECT_EQ(rig.sounds.device, c.callDevice);
        EXPECT_EQ(rig.settings.audioDevice, "Headset") << "the name is never forgotten";
        EXPECT_EQ(rig.recorder.Has(missed), c.missed);
        // Ends the incoming call so that the next case starts idle.
        rig.window->EndIncomingCall();
    }
    // A call of its own checks too.
    rig.recorder.log.clear();
    rig.ringtones.names = {"Speaker"};
    // With the headset unplugged, an outgoing call raises the same notice exactly once.
    rig.window->CallButton("5550100");
    EXPECT_EQ(rig.recorder.Count(missed), 1);
}

TEST_F(IncomingCalls, AnswerStopsTheRingtoneAndAnswers) {
    rig.window->Start();
    rig.Event(kEventIncomingCall);
    rig.window->AnswerIncomingCall();
    EXPECT_TRUE(rig.window->State().inCall);
    EXPECT_TRUE(rig.recorder.Has("sip.answer"));
    rig.Event(kEventConnected);
    // The connected event stops the built-in ring.
    EXPECT_TRUE(rig.recorder.Has("sound.stop"));
    EXPECT_FALSE(Starts(rig.recorder, "web.rate")) << "incoming calls never ask for a rate";
}

TEST_F(IncomingCalls, RejectedAtOnceWhileTheSettingsWindowIsOpen) {
    rig.sip.initSucceeds = false;  // the port is taken: the settings window opens
    // The hook runs inside RunSettings, so this session event arrives while the settings window is
    // open.
    rig.children.duringSettings = [&] { rig.window->OnMessage(kSessionEvent, 3000, 0); };
    rig.window->Start();
    rig.Pump();
    // The failed Init posts kSipPortFailed, and Pump delivers it; that opens the settings window.
    EXPECT_TRUE(rig.recorder.Has("sip.prepare-for-settings"));
    EXPECT_TRUE(rig.recorder.Has("settings.run 3"));
    EXPECT_TRUE(rig.recorder.Has("sip.reject"));
    EXPECT_FALSE(rig.recorder.Has("incoming.run"));
    EXPECT_FALSE(rig.recorder.Has("sound.ring 195"));
}

TEST(SessionFlows, RingToneDownloadsFollowTheQueueMessagesAndTheTimer) {
    SessionRig rig;
    rig.settings.userId = "1001";
    rig.ringDownloads.Add("gopher://127.0.0.1/x.wav");
    rig.ringDownloads.Add("http://127.0.0.1/bells.wav");
    rig.window->OnMessage(kRingQueueNext, 1, 0);  // a content request, not the queue
    EXPECT_FALSE(Starts(rig.recorder, "download"));
    rig.window->OnMessage(kRingQueueNext, 0, 0);
    // The rig's downloader returns an empty file name for non-"http:" addresses, so this first
    // download fails.
    EXPECT_TRUE(rig.recorder.Has("download gopher://127.0.0.1/x.wav"));
    EXPECT_FALSE(rig.recorder.Has("download http://127.0.0.1/bells.wav")) << "after 500 ms";
    // The next download waits until the ring queue timer fires.
    ASSERT_TRUE(rig.Fire(kRingQueueTimer.id));
    EXPECT_TRUE(rig.recorder.Has("download http://127.0.0.1/bells.wav"));
    // The window killed the timer when it fired, and the download that succeeded did not arm it
    // again.
    EXPECT_FALSE(rig.view.timers.contains(kRingQueueTimer.id)) << "one try per start";

    // The downloaded file lies under folder/data, the directory given to RingtoneDownloads.
    const std::string bells = (rig.folder / "data" / "bells.wav").string();
    dialer::test::WriteFile(bells, "RIFF");
    rig.window->OnMessage(kRingDownloadDone, 0, 0);
    EXPECT_EQ(rig.settings.ringtonePaths, std::vector<std::string>{bells})
        << "the settings window lists the download";
}

}  // namespace
}  // namespace dialer::app::test
