/*
 * Turns untrusted balance and rate values into a bounded countdown and back. BoundedAmount clamps
 * each input, RemainingSeconds takes the seconds bought minus those elapsed, and BalanceLeft turns
 * remaining seconds back into money at the same bounded rate.
 */
#include "app/CallCountdown.h"

#include <cmath>
#include <cstdio>

namespace dialer::app {

double BoundedAmount(double value, double limit) {
    if (!std::isfinite(value) || value <= 0.0) {
        return 0.0;
    }
    return std::fmin(value, limit);
}

std::int32_t RemainingSeconds(double balance, double ratePerMinute, std::int32_t elapsed) {
    const double rate = BoundedAmount(ratePerMinute, kMaxRatePerMinute);
    if (rate == 0.0) {
        return 0;
    }
    // Example: a balance of 2.00 at a rate of 0.50 buys trunc(2 × 60 / 0.5) = 240 seconds; a part
    // of a second is dropped, not rounded up.
    const double bought = std::trunc(BoundedAmount(balance, kMaxBalance) * 60.0 / rate);
    const double left = std::fmin(bought, kMaxRemainingSeconds) - static_cast<double>(elapsed);
    // Zero and negative results both give 0.
    if (!(left > 0.0)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::fmin(left, kMaxRemainingSeconds));
}

double BalanceLeft(std::int32_t remaining, double ratePerMinute) {
    const double balance =
        static_cast<double>(remaining) * BoundedAmount(ratePerMinute, kMaxRatePerMinute) / 60.0;
    return balance > 0.0 ? balance : 0.0;
}

std::int32_t BoundedGrace(std::int32_t grace) {
    return grace < 0 || grace > kMaxGraceSeconds ? 0 : grace;
}

std::string MoneyText(const std::string& currency, double amount) {
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", std::isfinite(amount) ? amount : 0.0);
    return currency + " " + number;
}

}  // namespace dialer::app
