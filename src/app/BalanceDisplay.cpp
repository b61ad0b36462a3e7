/*
 * Reads the balance and rate answer files that the service leaves in the answer folder, and turns
 * them into the main window's balance, name, rate, destination and timer texts. OnRateAnswer sorts
 * each rate answer by its TransID: a look-up answer becomes a PriceQuote, and a call's answer
 * starts a countdown or marks the call free. A call runs through CallStarting, CallConnected, a
 * Tick per timer tick, and then CallEnded or CallOver. Tick counts the remaining seconds down and
 * recomputes the balance from them every kRecomputeTicks ticks. The call counter moves on once per
 * call, and each look-up takes a lower negative id, so a late answer fails the match and is
 * ignored.
 */
#include "app/BalanceDisplay.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "app/CallCountdown.h"
#include "app/CallTimerText.h"
#include "language/LanguageTable.h"
#include "web/ServiceAnswer.h"
#include "web/ServiceRequests.h"

namespace dialer::app {
namespace {

constexpr const char* kBalanceElement = "USER_BALANCE";
constexpr const char* kNameElement = "USER_NAME";
constexpr const char* kTimerElement = "CALL_TIMER";
constexpr const char* kRateElement = "RATE_DESC";
constexpr const char* kDestinationElement = "DESTINATION_DESC";

// The balance is recomputed from the remaining seconds every this many ticks.
constexpr std::int32_t kRecomputeTicks = 10;

std::string Text(const char* key) {
    return language::LanguageTable::Instance().Get(key);
}

std::string BalanceText(const std::string& currency, double balance) {
    return MoneyText(currency, balance) + "\n";
}

std::string RateDescription(const std::string& currency, double rate) {
    char number[64];
    // Three decimals, so a rate of 0.05 prints as 0.050 between the two translated texts.
    std::snprintf(number, sizeof number, "%.3f", rate);
    return Text("RATE_STRING_BEFORE") + " " + currency + " " + number + " " +
           Text("RATE_STRING_AFTER");
}

// A rate written as a number; an unreadable text reads as 0 too, but is no free rate.
bool WrittenNumber(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    // Signs and white space are skipped, so " -0" and "+.0" count as written and "free" does not;
    // an empty or all-blank text finds npos and fails.
    const std::size_t start = text->find_first_not_of(" \t\r\n+-");
    return start != std::string::npos &&
           (std::isdigit(static_cast<unsigned char>((*text)[start])) != 0 || (*text)[start] == '.');
}

// An empty string passes; NumberEdited rejects it by its length first.
bool IsDialString(const std::string& number) {
    for (const char c : number) {
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+')) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The values of a rate answer that carried all the required ones.
struct BalanceDisplay::RateValues {
    double balance = 0;
    std::string currency;
    double rate = 0;         // 0 when the answer's rate was unusable
    bool rateUsable = true;  // a finite rate from 0 up to kMaxRatePerMinute
    std::int32_t grace = 0;
    std::optional<std::string> description;
};

BalanceDisplay::BalanceDisplay(MainWindowView& view, const settings::DialerFlags& flags,
                               std::filesystem::path answerFolder)
    : view_(view), flags_(flags), answerFolder_(std::move(answerFolder)) {}

std::filesystem::path BalanceDisplay::AnswerFile(const char* name) const {
    return answerFolder_ / name;
}

void BalanceDisplay::OnBalanceAnswer(bool transferSucceeded) {
    const std::filesystem::path file = AnswerFile(web::kBalanceAnswerFile.data());
    // After a failed transfer nothing is read and the file is not deleted.
    if (!transferSucceeded) {
        return;
    }
    const std::optional<web::ServiceAnswer> answer =
        web::ServiceAnswer::Read(web::AnswerKind::kBalance, file);
    if (!answer) {
        return;
    }
    // Only an answer whose ErrorID is "0" changes the view, but any answer that was read is
    // deleted.
    if (answer->Text("ErrorID") == "0") {
        if (const std::optional<std::string> balance = answer->Text("Balance")) {
            // Leading white space is cut, and an all-blank balance shows as empty text.
            const std::size_t start = balance->find_first_not_of(" \t\r\n\v\f");
            view_.SetElementText(kBalanceElement,
                                 start == std::string::npos ? "" : balance->substr(start));
        }
        if (const std::optional<std::string> name = answer->Text("UserName")) {
            view_.SetElementText(kNameElement, *name);
        }
    }
    web::DeleteAnswerFile(file);
}

void BalanceDisplay::OnRateAnswer(bool transferSucceeded) {
    const std::filesystem::path file = AnswerFile(web::kRateAnswerFile.data());
    if (!transferSucceeded) {
        return;
    }
    const std::optional<web::ServiceAnswer> answer =
        web::ServiceAnswer::Read(web::AnswerKind::kRate, file);
    if (!answer) {
        return;
    }
    const std::optional<std::string> error = answer->Text("ErrorID");
    if (!error) {
        web::DeleteAnswerFile(file);
        return;
    }
    const std::optional<std::int32_t> transId = answer->Integer("TransID");
    // A look-up answer counts only while no call runs and no newer look-up was sent; a
    // call's answer only while its counted call waits for it or counts down.
    const bool forLookup = transId && *transId < 0;
    const bool current = forLookup
                             ? (!callUp_ && *transId == lookupId_ && lookupNumber_ == editedNumber_)
                             : (CountedCallUp() && (!transId || *transId == transactionCounter_));
    // An error answer is deleted even when it is stale; when it is current, a counted call shows
    // the calculating text, or a look-up drops its quote.
    if (*error != "0") {
        if (current && !forLookup) {
            view_.SetElementText(kTimerElement, Text("TIMER_CALCUKTE_MESS"));
        }
        if (current && forLookup) {
            quote_.reset();
        }
        web::DeleteAnswerFile(file);
        return;
    }
    // A stale answer without an error is left in the folder, and so is an answer that lacks a
    // required value below.
    if (!current) {
        return;  // an earlier call's or look-up's answer
    }
    const std::optional<double> balance = answer->Real("Balance");
    const std::optional<std::string> currency = answer->Text("BalanceCurrency");
    const std::optional<double> rate = answer->Real("Rate");
    const std::optional<std::int32_t> grace = answer->Integer("Grace");
    if (!balance || !currency || !rate || !grace) {
        return;
    }
    RateValues values;
    values.balance = BoundedAmount(*balance, kMaxBalance);
    values.currency = *currency;
    // Any rate below 0, above kMaxRatePerMinute or NaN fails these comparisons, is unusable, and
    // is kept as 0.
    values.rateUsable = *rate >= 0.0 && *rate <= kMaxRatePerMinute;
    values.rate = values.rateUsable ? *rate : 0.0;
    values.grace = BoundedGrace(*grace);
    values.description = answer->Text("Description");
    if (forLookup) {
        ShowQuote(values);
    } else {
        currency_ = values.currency;
        grace_ = values.grace;
        // A call is free only for a usable rate of exactly 0 whose text starts with a digit; every
        // other rate, 0 included, goes to the countdown.
        if (values.rateUsable && values.rate == 0.0 && WrittenNumber(answer->Text("Rate"))) {
            FreeCall(values.balance);
        } else {
            StartCountdown(values.balance, values.rate);
        }
        // These texts use rate_, which StartCountdown sets; a free call leaves rate_ as it was.
        if (values.description && values.rateUsable) {
            view_.SetElementText(kRateElement, RateDescription(currency_, rate_));
            view_.SetElementText(kDestinationElement, *values.description);
            destination_ = *values.description;
            rateText_ = MoneyText(currency_, rate_);
        }
    }
    web::DeleteAnswerFile(file);
}

void BalanceDisplay::StartCountdown(double balance, double rate) {
    rate_ = rate;
    balance_ = balance;
    rateKnown_ = true;
    // The balance is then recomputed from the whole seconds, so the balance shown matches the time
    // the timer counts down.
    remaining_ = RemainingSeconds(balance, rate, ticksSinceRecompute_);
    balance_ = BalanceLeft(remaining_, rate_);
    view_.SetElementText(kBalanceElement, BalanceText(currency_, balance_));
}

// A free destination (the echo test, another subscriber) costs nothing, so there is no
// talk time to count down: the timer shows the time talked, as for a timed call, and the
// balance stays as the answer gave it.
void BalanceDisplay::FreeCall(double balance) {
    // With counted_ false, Tick shows the elapsed time. rateKnown_ stays false, so CallEnded
    // reports a rate of 0.
    counted_ = false;
    balance_ = balance;
    view_.SetElementText(kBalanceElement, BalanceText(currency_, balance_));
}

void BalanceDisplay::ShowQuote(const RateValues& values) {
    PriceQuote quote;
    quote.number = lookupNumber_;
    quote.balance = values.balance;
    quote.ratePerMinute = values.rate;
    quote.currency = values.currency;
    quote.secondsBought = RemainingSeconds(values.balance, values.rate, 0);
    // An unusable rate drops the quote and leaves the rate and destination texts as they were.
    if (!values.rateUsable) {
        quote_.reset();
        return;
    }
    std::string rateText = RateDescription(values.currency, values.rate);
    // Whole minutes bought are appended: 125 seconds shows 2. A free rate shows no minutes.
    if (values.rate > 0.0) {
        rateText +=
            " (" + std::to_string(quote.secondsBought / 60) + Text("RATE_MINUTES_AFTER") + ")";
    }
    view_.SetElementText(kRateElement, rateText);
    view_.SetElementText(kDestinationElement, values.description.value_or(""));
    quote_ = quote;
}

void BalanceDisplay::CallStarting(bool outgoing) {
    ResetCall();
    // A CallOver or CallEnded after this point advances the counter once.
    counterAdvanced_ = false;
    outgoing_ = outgoing;
    NextLookupId();  // an answer to a look-up still out no longer counts
}

void BalanceDisplay::ResetCall() {
    outgoing_ = false;
    callUp_ = false;
    counted_ = false;
    rateKnown_ = false;
    rate_ = 0;
    remaining_ = 0;
    ticksSinceRecompute_ = 0;
    callTicks_ = 0;
    grace_ = 0;
    minuteAnnounced_ = false;
    destination_.clear();
    rateText_.clear();
    quote_.reset();
}

bool BalanceDisplay::CallConnected() {
    callUp_ = true;
    // Only an outgoing call with timer mode 2 is counted, and it needs its rate only while none
    // has arrived.
    counted_ = flags_.callTimerMode == 2 && outgoing_;
    return counted_ && !rateKnown_;
}

void BalanceDisplay::ShowTimer(std::int64_t seconds) {
    view_.SetElementText(kTimerElement, CallTimerText(seconds, flags_.callTimerFormat));
}

bool BalanceDisplay::Tick(std::int64_t elapsedSeconds) {
    if (!callUp_) {
        return false;
    }
    // The tick counts stop at the int32 maximum instead of overflowing.
    if (callTicks_ < std::numeric_limits<std::int32_t>::max()) {
        ++callTicks_;
    }
    if (!counted_) {
        ShowTimer(elapsedSeconds);
        return false;
    }
    if (ticksSinceRecompute_ < std::numeric_limits<std::int32_t>::max()) {
        ++ticksSinceRecompute_;
    }
    if (!rateKnown_) {
        view_.SetElementText(kTimerElement, Text("TIMER_CALCUKTE_MESS"));
        return false;
    }
    // Each tick decrements remaining_, so after it reaches 0 the next tick finds -1 and brings it
    // back to 0, with a zero balance.
    if (remaining_ < 0) {
        remaining_ = 0;
        balance_ = 0;
    }
    // A started minute counts as a whole one in the minutes-only format.
    const std::int64_t shown =
        remaining_ + (flags_.callTimerFormat == 2 && remaining_ > 0 ? 60 : 0);
    // Announced once, also when the balance bought less than a minute to begin with.
    const bool lastMinute = !minuteAnnounced_ && remaining_ > 0 && remaining_ <= 60;
    minuteAnnounced_ = minuteAnnounced_ || lastMinute;
    --remaining_;
    ShowTimer(shown);
    // The balance is recomputed every 10 ticks, but it is shown only when showBalanceInCall is 1.
    if (ticksSinceRecompute_ >= kRecomputeTicks) {
        ticksSinceRecompute_ = 0;
        balance_ = remaining_ > 0 ? BalanceLeft(remaining_, rate_) : 0.0;
        if (flags_.showBalanceInCall == 1) {
            view_.SetElementText(kBalanceElement, BalanceText(currency_, balance_));
        }
    }
    return lastMinute;
}

CallCharges BalanceDisplay::CallEnded() {
    CallCharges charges;
    charges.callTicks = callTicks_;
    charges.graceSeconds = grace_;
    charges.ratePerMinute = rateKnown_ ? rate_ : 0.0;
    charges.currency = currency_;
    charges.destination = destination_;
    charges.rateText = rateText_;
    CallOver();
    ResetCall();
    return charges;
}

void BalanceDisplay::CallOver() {
    callUp_ = false;
    if (!counterAdvanced_) {
        counterAdvanced_ = true;
        // At the int32 maximum the counter wraps to 0, so call ids stay non-negative and never
        // meet the negative look-up ids.
        transactionCounter_ = transactionCounter_ < std::numeric_limits<std::int32_t>::max()
                                  ? transactionCounter_ + 1
                                  : 0;
    }
}

bool BalanceDisplay::NumberEdited(const std::string& number) {
    editedNumber_ = number;
    // A quote for another number is dropped, and its texts are blanked.
    if (quote_ && quote_->number != number) {
        quote_.reset();
        view_.SetElementText(kRateElement, "");
        view_.SetElementText(kDestinationElement, "");
    }
    // A look-up is worth sending only when no quote is held for this number and the number has at
    // least 6 dial characters: "+44207" passes and "12345" does not.
    return !quote_ && number.size() >= kMinLookupDigits && IsDialString(number);
}

std::int32_t BalanceDisplay::NextLookupId() {
    // Ids run -1, -2 and so on. Once the id reaches one above the int32 minimum, the next one
    // wraps back to -1, so an id is never 0 or positive.
    lookupId_ = lookupId_ > std::numeric_limits<std::int32_t>::min() + 1 ? lookupId_ - 1 : -1;
    lookupNumber_ = editedNumber_;
    return lookupId_;
}

std::optional<PriceQuote> BalanceDisplay::QuoteFor(const std::string& number) const {
    // A quote is returned only for the exact number it was looked up for.
    if (quote_ && quote_->number == number) {
        return quote_;
    }
    return std::nullopt;
}

}  // namespace dialer::app
