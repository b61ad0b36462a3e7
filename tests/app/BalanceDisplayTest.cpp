// The balance, the rate of a call and the countdown of its talk time, driven through the
// main window's logic with answer files written by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "SessionRig.h"
#include "app/CallCountdown.h"
#include "app/CallTimerText.h"

namespace dialer::app::test {
namespace {

using dialer::test::ScopedEnv;
using dialer::test::TempFolder;
using dialer::test::WriteFile;

// RemainingSeconds is expected to give the talk time the balance buys, less the seconds already
// gone, and 0 for any rate or balance that is not a positive finite number. For example, 2.00 at
// 0.50 a minute buys 240 s, so 4 s elapsed leaves 236.
TEST(CallCountdown, TalkTimeThatABalanceBuys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double balance, rate;
        std::int32_t elapsed, remaining;
    };
    for (const Row& row : {
             Row{2.00, 0.50, 4, 236},                      // the rate answer came 4 s after connect
             Row{2.00, 0.50, 300, 0},                      // the wait outlasted the balance
             Row{2.00, 0.0, 0, 0},                         // a free rate buys nothing: no division
             Row{2.00, -0.5, 0, 0},                        //
             Row{2.00, nan, 0, 0},                         //
             Row{2.00, 1e308, 0, 0},                       //
             Row{nan, 0.5, 0, 0},                          //
             Row{-3.0, 0.5, 0, 0},                         //
             Row{1e308, 1e-300, 0, kMaxRemainingSeconds},  // held, never overflows
         }) {
        EXPECT_EQ(RemainingSeconds(row.balance, row.rate, row.elapsed), row.remaining)
            << row.balance << " at " << row.rate;
    }
    // 236 s of talk at 0.50 a minute is worth 1.9667, shown rounded as 1.97; a NaN rate shows 0.00
    // rather than NaN.
    EXPECT_EQ(MoneyText("USD", BalanceLeft(236, 0.50)), "USD 1.97");
    EXPECT_EQ(MoneyText("USD", BalanceLeft(236, nan)), "USD 0.00");
    // A negative grace and the 32-bit maximum both become 0, while 30 s passes unchanged.
    EXPECT_EQ(BoundedGrace(-5), 0);
    EXPECT_EQ(BoundedGrace(std::numeric_limits<std::int32_t>::max()), 0);
    EXPECT_EQ(BoundedGrace(30), 30);
}

// Format 1 is hours:minutes:seconds, so 3723 s is 01:02:03. Formats 0 and 2 show hours:minutes and
// drop the seconds, so 296 s (4 min 56 s) shows 00:04. Format 3 shows whole minutes with at least
// two digits, so 5999 s gives 99. Negative seconds show zeros.
TEST(CallCountdown, TimerFormats) {
    struct Row {
        std::int64_t seconds;
        int format;
        const char* text;
    };
    for (const Row& row :
         {Row{3723, 1, "01:02:03"}, Row{296, 2, "00:04"}, Row{296, 0, "00:04"}, Row{6000, 3, "100"},
          Row{5999, 3, "99"}, Row{59, 3, "00"}, Row{-5, 1, "00:00:00"}}) {
        EXPECT_EQ(CallTimerText(row.seconds, row.format), row.text) << row.seconds;
    }
}

// A logged-in window whose answer files live in a temporary data folder.
class Money : public testing::Test {
protected:
    // The window is started and pumped before the flags are set, so every call test runs with
    // timer mode 2, the hours:minutes format and the balance shown during a call.
    Money() {
        rig.StoreCredentials(false);
        rig.window->Start();
        rig.Pump();
        rig.settings.dialerFlags.callTimerMode = 2;
        rig.settings.dialerFlags.callTimerFormat = 2;
        rig.settings.dialerFlags.showBalanceInCall = 1;
    }
    std::filesystem::path Answer(const char* name) const { return data.Path() / "dialer" / name; }
    // Each answer helper writes the file the window reads and sets whether the transfer counts as
    // succeeded. It then delivers the done message with both parameters 0, as the downloader posts
    // it.
    void RateAnswer(const std::string& tags, bool succeeded = true) {
        WriteFile(Answer("rate.xml"), "<Response>" + tags + "</Response>");
        rig.account.transferSucceeded = succeeded;
        rig.window->OnMessage(kRateAnswer, 0, 0);
    }
    void BalanceAnswer(const std::string& tags, bool succeeded = true) {
        WriteFile(Answer("config.xml"), "<Response>" + tags + "</Response>");
        rig.account.transferSucceeded = succeeded;
        rig.window->OnMessage(kBalanceAnswer, 0, 0);
    }
    void Tick(int times = 1) {
        for (int n = 0; n < times; ++n) {
            ASSERT_TRUE(rig.Fire(kCallTimer.id));
        }
    }
    void ConnectCall(const std::string& number = "4420712") {
        rig.window->CallButton(number);
        rig.Event(kEventConnected);
    }
    std::string Element(const std::string& name) { return rig.view.elements[name]; }

    // Members are built in declaration order and destroyed in reverse. So the folder exists before
    // the variable points at it, and the window is destroyed before the variable is restored and
    // the folder removed.
    TempFolder data;
    ScopedEnv dataHome{"XDG_DATA_HOME", data.Path().string()};
    SessionRig rig;  // after the environment: the window finds its answers there
};

// Echoes call counter 0 as TransID: 2.00 at 0.50 a minute, no grace.
constexpr const char* kQuote =
    "<ErrorID>0</ErrorID><TransID>0</TransID><Balance>2.00</Balance>"
    "<BalanceCurrency>USD</BalanceCurrency><Rate>0.50</Rate><Grace>0</Grace>"
    "<Description>London</Description>";

TEST_F(Money, CountedCallCountsDownFromTheRateAnswer) {
    ConnectCall();
    EXPECT_TRUE(rig.recorder.Has("web.rate 4420712 0"));
    Tick(4);  // the rate is awaited
    EXPECT_EQ(Element("CALL_TIMER"), "TIMER_CALCUKTE_MESS");
    RateAnswer(kQuote);
    // The answer came after four ticks, so 240 s less 4 leaves 236 s, worth 1.97; the answer file
    // is deleted once used.
    EXPECT_EQ(Element("USER_BALANCE"), "USD 1.97\n");
    EXPECT_EQ(Element("DESTINATION_DESC"), "London");
    EXPECT_EQ(Element("RATE_DESC"), "RATE_STRING_BEFORE USD 0.500 RATE_STRING_AFTER");
    EXPECT_FALSE(std::filesystem::exists(Answer("rate.xml")));
    Tick();
    EXPECT_EQ(Element("CALL_TIMER"), "00:04") << "236 s and the started minute";
    // Ten ticks in all leave 230 s, worth 1.9167, shown as 1.92.
    Tick(5);  // the tenth tick recomputes the balance from 230 s
    EXPECT_EQ(Element("USER_BALANCE"), "USD 1.92\n");

    // While a counted call runs, the balance timer sends no request; after the call ends, the
    // refresh timer does.
    ASSERT_TRUE(rig.Fire(kBalanceTimer.id));
    EXPECT_FALSE(rig.recorder.Has("web.balance")) << "the countdown shows the balance";
    rig.window->HangUpButton();
    // Start and end come from the rig's clock, which this test never advances, while "talk 10"
    // counts the timer ticks.
    EXPECT_TRUE(
        rig.recorder.Has("record 1 4420712 1700000000-1700000000 talk 10 grace 0 "
                         "[London] [USD 0.50]"));
    rig.Event(kEventCallEnded);
    ASSERT_TRUE(rig.Fire(kBalanceRefreshTimer.id));
    EXPECT_TRUE(rig.recorder.Has("web.balance"));
}

// The second call carries counter 1, so an answer echoing TransID 0 belongs to the finished call.
// It changes no element, and its file is left for the answer still awaited.
TEST_F(Money, AnswerOfAnEarlierCallChangesNothing) {
    ConnectCall();
    rig.window->HangUpButton();
    rig.Event(kEventCallEnded);
    ConnectCall();
    EXPECT_TRUE(rig.recorder.Has("web.rate 4420712 1")) << "one more after every call";
    const auto before = rig.view.elements;
    RateAnswer(kQuote);  // TransID 0
    EXPECT_EQ(rig.view.elements, before);
    EXPECT_TRUE(std::filesystem::exists(Answer("rate.xml"))) << "left for the current answer";
    Tick();
    EXPECT_EQ(Element("CALL_TIMER"), "TIMER_CALCUKTE_MESS");
}

TEST_F(Money, UntrustedRateAnswersNeverCrashAndShowZeroAtMost) {
    struct Row {
        std::string balance, rate, grace;
        const char* shownBalance;  // nullptr: the answer changed nothing
        const char* timer;
        std::int32_t grace_seconds;
    };
    // Bad rates and balances show 0.00 with the timer at zero. A 1e308 balance is held at 100
    // days: 144000 minutes at 0.50 shows 72000.00. A grace that is negative or beyond 32 bits is
    // recorded as 0.
    const Row rows[] = {
        {"2.00", "-0.5", "0", "USD 0.00\n", "00:00", 0},
        {"2.00", "NaN", "0", "USD 0.00\n", "00:00", 0},
        {"2.00", "1e308", "0", "USD 0.00\n", "00:00", 0},
        {"abc", "0.50", "0", "USD 0.00\n", "00:00", 0},
        {"1e308", "0.50", "-5", "USD 72000.00\n", nullptr, 0},  // 100 days at most,
        {"2.00", "0.50", "1099511627776", "USD 2.00\n", "00:05", 0},
        {"2.00", "0.50", "30", "USD 2.00\n", "00:05", 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.balance + " " + row.rate + " " + row.grace);
        ConnectCall();
        // The last log line after connecting is the rate request; its final word is the counter
        // the answer must echo.
        const std::string counter =
            rig.recorder.log.back().substr(rig.recorder.log.back().rfind(' ') + 1);
        RateAnswer("<ErrorID>0</ErrorID><TransID>" + counter + "</TransID><Balance>" + row.balance +
                   "</Balance><BalanceCurrency>USD</BalanceCurrency><Rate>" + row.rate +
                   "</Rate><Grace>" + row.grace + "</Grace>");
        EXPECT_EQ(Element("USER_BALANCE"), row.shownBalance);
        Tick();
        if (row.timer != nullptr) {
            EXPECT_EQ(Element("CALL_TIMER"), row.timer);
        }
        rig.window->HangUpButton();
        // After hang-up, the call record is the second-to-last log line, and its grace field holds
        // the bounded grace.
        const std::string& record = rig.recorder.log[rig.recorder.log.size() - 2];
        EXPECT_NE(record.find("grace " + std::to_string(row.grace_seconds) + " "),
                  std::string::npos)
            << record;
        rig.Event(kEventCallEnded);
    }
}

// A zero rate shows the time talked instead of a countdown and leaves the balance unchanged past
// the tenth tick; the record carries USD 0.00 as its rate.
TEST_F(Money, FreeDestinationShowsTheTimeTalkedAndKeepsTheBalance) {
    rig.settings.dialerFlags.callTimerFormat = 1;
    ConnectCall("600");
    RateAnswer(
        "<ErrorID>0</ErrorID><TransID>0</TransID><Balance>10.00</Balance>"
        "<BalanceCurrency>USD</BalanceCurrency><Rate>0</Rate><Grace>0</Grace>"
        "<Description>Echo test</Description>");
    EXPECT_EQ(Element("USER_BALANCE"), "USD 10.00\n");
    EXPECT_EQ(Element("DESTINATION_DESC"), "Echo test");
    // The clock moves 12 s to match the 12 ticks, so the record spans 1700000000 to 1700000012.
    rig.now += 12;
    Tick(12);  // past the tenth tick, where a countdown recomputes the balance
    EXPECT_EQ(Element("CALL_TIMER"), "00:00:12");
    EXPECT_EQ(Element("USER_BALANCE"), "USD 10.00\n");
    rig.window->HangUpButton();
    EXPECT_EQ(Element("CALL_TIMER"), "00:00:00");
    EXPECT_TRUE(rig.recorder.Has(
        "record 1 600 1700000000-1700000012 talk 12 grace 0 [Echo test] [USD 0.00]"));
}

// A refusal and an answer with no ErrorID are consumed and deleted, while an answer lacking Rate
// stays on disk. A failed transfer is ignored, and none of them starts a countdown.
TEST_F(Money, RefusedOrIncompleteRateAnswers) {
    ConnectCall();
    RateAnswer("<ErrorID>3</ErrorID><TransID>0</TransID>");
    EXPECT_EQ(Element("CALL_TIMER"), "TIMER_CALCUKTE_MESS");
    EXPECT_FALSE(std::filesystem::exists(Answer("rate.xml")));

    RateAnswer(
        "<ErrorID>0</ErrorID><Balance>2</Balance><BalanceCurrency>USD</BalanceCurrency>"
        "<Grace>0</Grace>");  // no Rate
    EXPECT_TRUE(std::filesystem::exists(Answer("rate.xml")));
    RateAnswer(kQuote, false);  // the transfer failed
    Tick();
    EXPECT_EQ(Element("CALL_TIMER"), "TIMER_CALCUKTE_MESS") << "still no countdown";

    RateAnswer("<Balance>2</Balance>");  // no ErrorID at all
    EXPECT_FALSE(std::filesystem::exists(Answer("rate.xml")));
}

// A failed transfer shows nothing and keeps the file. A good answer shows the balance, with
// leading spaces trimmed and no trailing newline, unlike a rate answer; a non-zero ErrorID keeps
// the balance already shown.
TEST_F(Money, BalanceAnswerShowsBalanceAndName) {
    BalanceAnswer("<ErrorID>0</ErrorID><Balance>  USD 12.50</Balance><UserName>Ann</UserName>",
                  false);
    EXPECT_EQ(Element("USER_BALANCE"), "");
    EXPECT_TRUE(std::filesystem::exists(Answer("config.xml")));
    BalanceAnswer("<ErrorID>0</ErrorID><Balance>  USD 12.50</Balance><UserName>Ann</UserName>");
    EXPECT_EQ(Element("USER_BALANCE"), "USD 12.50");
    EXPECT_EQ(Element("USER_NAME"), "Ann");
    EXPECT_FALSE(std::filesystem::exists(Answer("config.xml")));
    BalanceAnswer("<ErrorID>1</ErrorID><Balance>USD 0.00</Balance>");
    EXPECT_EQ(Element("USER_BALANCE"), "USD 12.50");
}

TEST_F(Money, NoBalanceRequestsWithoutAWebService) {
    rig.account.address.clear();
    ASSERT_TRUE(rig.Fire(kBalanceTimer.id));
    EXPECT_FALSE(rig.recorder.Has("web.balance"));
}

// 0.52 at 0.50 a minute buys 62.4 s, cut to 62. Two ticks bring no notice, and the next three
// bring it exactly once.
TEST_F(Money, OneMinuteLeftIsAnnouncedOnce) {
    ConnectCall();
    RateAnswer(
        "<ErrorID>0</ErrorID><TransID>0</TransID><Balance>0.52</Balance>"
        "<BalanceCurrency>USD</BalanceCurrency><Rate>0.50</Rate><Grace>0</Grace>");  // 62 s
    Tick(2);
    EXPECT_FALSE(rig.recorder.Has("notify IDS_NOTIFICATION_ONE_MINUTE_LEFT 500/6000/500"));
    Tick(3);
    EXPECT_EQ(rig.recorder.Count("notify IDS_NOTIFICATION_ONE_MINUTE_LEFT 500/6000/500"), 1);

    rig.window->HangUpButton();
    rig.Event(kEventCallEnded);
    // 0.25 at 0.50 buys 30 s, under a minute from the start, so the first tick announces it. The
    // count of 2 shows the notice is armed again for each call.
    ConnectCall();  // less than a minute from the start: announced at once
    RateAnswer(
        "<ErrorID>0</ErrorID><TransID>1</TransID><Balance>0.25</Balance>"
        "<BalanceCurrency>USD</BalanceCurrency><Rate>0.50</Rate><Grace>0</Grace>");
    Tick();
    EXPECT_EQ(rig.recorder.Count("notify IDS_NOTIFICATION_ONE_MINUTE_LEFT 500/6000/500"), 2);
}

// Two digits start no lookup, and each longer edit restarts the pause. Lookups carry counters
// counting down from -1, apart from the calls' counters.
TEST_F(Money, PriceIsLookedUpAfterAPauseInTyping) {
    rig.window->NumberBoxEdited("44");
    EXPECT_FALSE(rig.view.timers.contains(kRateLookupTimer.id)) << "too short for a destination";
    rig.window->NumberBoxEdited("442071");
    rig.window->NumberBoxEdited("4420712");
    EXPECT_EQ(rig.recorder.Count("timer.start 204 600"), 2) << "each key restarts the pause";
    ASSERT_TRUE(rig.Fire(kRateLookupTimer.id));
    EXPECT_TRUE(rig.recorder.Has("web.rate 4420712 -1"));

    const std::string quote =
        "<ErrorID>0</ErrorID><TransID>-1</TransID><Balance>0.10</Balance>"
        "<BalanceCurrency>USD</BalanceCurrency><Rate>0.50</Rate><Grace>0</Grace>"
        "<Description>London</Description>";
    rig.window->NumberBoxEdited("44207123");  // typed on: the answer is stale
    RateAnswer(quote);
    EXPECT_EQ(Element("DESTINATION_DESC"), "");
    ASSERT_TRUE(rig.Fire(kRateLookupTimer.id));
    EXPECT_TRUE(rig.recorder.Has("web.rate 44207123 -2"));
    RateAnswer(quote);
    EXPECT_EQ(Element("DESTINATION_DESC"), "");
    // Rebuilds the answer with TransID -2; 10 is the length of "</TransID>", so the splice keeps
    // everything after the old element.
    RateAnswer(quote.substr(0, quote.find("<TransID>")) + "<TransID>-2</TransID>" +
               quote.substr(quote.find("</TransID>") + 10));
    EXPECT_EQ(Element("DESTINATION_DESC"), "London");
    // 0.10 at 0.50 a minute buys 0.2 minutes, shown as 0 whole minutes. Those 12 s of talk bring
    // the low-balance notice at the call button.
    EXPECT_EQ(Element("RATE_DESC"),
              "RATE_STRING_BEFORE USD 0.500 RATE_STRING_AFTER (0RATE_MINUTES_AFTER)");

    rig.window->CallButton("44207123");  // 12 s of talk: warned, but the call goes out
    EXPECT_TRUE(rig.recorder.Has("notify IDS_NOTIFICATION_LOW_BALANCE 500/6000/500"));
    EXPECT_TRUE(
        std::any_of(rig.recorder.log.begin(), rig.recorder.log.end(),
                    [](const std::string& l) { return l.starts_with("sip.call 44207123"); }));
    EXPECT_EQ(Element("DESTINATION_DESC"), "London") << "the price stays in view";
}

}  // namespace
}  // namespace dialer::app::test
