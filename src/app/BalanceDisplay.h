#pragma once

// The money side of the main window: the balance and subscriber name of the balance
// answer, the rate of the current call from the rate answer, and the call timer, which
// shows either the elapsed time of the call or, for a counted call (an outgoing call when
// the call timer mode is 2, to a destination with a price), the talk time that the
// balance still buys. Before a call it
// also shows the price of the number being typed.
//
// Rate answers carry the transaction id of their request. A call's request carries the
// per-call counter (0 and up, one more after every call); a look-up while typing carries
// a negative id, one lower for every look-up, so an answer can belong to one of them only,
// and a late answer is recognised and ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/MainWindowView.h"
#include "settings/AppSettings.h"

namespace dialer::app {

// What the call log needs of the money side when a call ends.
struct CallCharges {
    std::int32_t callTicks = 0;     // seconds the call timer ran
    std::int32_t graceSeconds = 0;  // shorter calls are free
    double ratePerMinute = 0;       // 0 when no rate arrived
    std::string currency;
    std::string destination;  // the rate answer's description; empty when none arrived
    std::string rateText;     // "%s %.2f" of currency and rate; empty when none arrived
};

// The price of a number before it is called, from the last look-up answer.
struct PriceQuote {
    std::string number;
    double balance = 0;
    double ratePerMinute = 0;
    std::string currency;
    std::int32_t secondsBought = 0;
};

class BalanceDisplay {
public:
    // `flags` are read on every use (a login answer may change them); answer files are
    // looked up in `answerFolder`.
    BalanceDisplay(MainWindowView& view, const settings::DialerFlags& flags,
                   std::filesystem::path answerFolder);

    // Message 1048: the balance answer file is ready (or the transfer failed).
    void OnBalanceAnswer(bool transferSucceeded);
    // Message 1080: the rate answer file is ready (or the transfer failed).
    void OnRateAnswer(bool transferSucceeded);

    // A call is placed or answered: the per-call values start afresh.
    void CallStarting(bool outgoing);
    // The call connected: from now on the timer ticks. True when the call is counted, so
    // its rate has to be requested with TransactionCounter().
    bool CallConnected();
    // Timer 100. `elapsedSeconds`: since the call connected, for a timed call. True on the
    // first tick of a counted call with at most one minute of talk time left.
    bool Tick(std::int64_t elapsedSeconds);
    // The call is over: the charges for the call log, and the per-call values reset.
    CallCharges CallEnded();
    // The call ended without a record: the timer stops. The transaction counter moves on
    // once per call, whichever of the two comes first.
    void CallOver();

    std::int32_t TransactionCounter() const { return transactionCounter_; }
    // A counted call is up: the balance is not refreshed meanwhile.
    bool CountedCallUp() const { return callUp_ && counted_; }
    bool RateKnown() const { return rateKnown_; }

    // Before a call: the number box changed. True when the number is worth a look-up (long
    // enough and not the one already quoted); the quote on screen is cleared when the
    // number no longer matches it.
    bool NumberEdited(const std::string& number);
    // The id for the look-up of the number last edited; each call gives a new one.
    std::int32_t NextLookupId();
    const std::string& NumberToLookUp() const { return editedNumber_; }
    // The quote of `number`, when the last answered look-up was for it.
    std::optional<PriceQuote> QuoteFor(const std::string& number) const;

    // Numbers shorter than this are not looked up: no destination is that short.
    static constexpr std::size_t kMinLookupDigits = 6;

private:
    struct RateValues;
    void ResetCall();
    void StartCountdown(double balance, double rate);
    void FreeCall(double balance);
    void ShowQuote(const RateValues& values);
    void ShowTimer(std::int64_t seconds);
    std::filesystem::path AnswerFile(const char* name) const;

    MainWindowView& view_;
    const settings::DialerFlags& flags_;
    std::filesystem::path answerFolder_;

    std::int32_t transactionCounter_ = 0;
    bool counterAdvanced_ = true;  // the counter moved on since the last call started
    bool callUp_ = false;          // connected and not yet ended
    bool outgoing_ = false;        // the current call was placed by the user
    bool counted_ = false;
    bool rateKnown_ = false;
    double balance_ = 0;
    double rate_ = 0;
    std::string currency_;
    std::int32_t remaining_ = 0;
    std::int32_t ticksSinceRecompute_ = 0;
    std::int32_t callTicks_ = 0;
    std::int32_t grace_ = 0;
    bool minuteAnnounced_ = false;
    std::string destination_;
    std::string rateText_;

    std::string editedNumber_;
    std::int32_t lookupId_ = 0;  // the id of the last look-up sent; 0 before the first
    std::string lookupNumber_;   // the number of that look-up
    std::optional<PriceQuote> quote_;
};

}  // namespace dialer::app
