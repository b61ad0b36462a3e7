#pragma once

// The arithmetic of a counted call: how many seconds of talk time a balance buys at a
// rate per minute, and what is left of the balance after them. The inputs come from the
// web service and are not trusted: every result is finite and bounded, and a rate of
// zero buys nothing instead of dividing by zero.

#include <cstdint>
#include <string>

namespace dialer::app {

// The highest rate per minute and balance taken as they are; higher values are held to
// these, so that the texts stay short and the arithmetic exact enough.
inline constexpr double kMaxRatePerMinute = 1e6;
inline constexpr double kMaxBalance = 1e9;
// The longest countdown, far beyond any call, and well inside 32 bits with a minute added.
inline constexpr std::int32_t kMaxRemainingSeconds = 100 * 24 * 3600;
// The longest grace period taken from an answer; longer or negative ones mean no grace.
inline constexpr std::int32_t kMaxGraceSeconds = 3600;

// A rate or balance as used: not a number, infinity or below zero become 0; the rest is
// held to `limit`.
double BoundedAmount(double value, double limit);

// trunc(balance × 60 / rate) − elapsed, never below 0 (nor above kMaxRemainingSeconds);
// 0 when the rate is 0.
std::int32_t RemainingSeconds(double balance, double ratePerMinute, std::int32_t elapsed);

// remaining × rate / 60, or 0 when that is not above 0.
double BalanceLeft(std::int32_t remaining, double ratePerMinute);

// The grace seconds of an answer: 0 when negative or beyond kMaxGraceSeconds.
std::int32_t BoundedGrace(std::int32_t grace);

// "%s %.2f" of currency and amount ("USD 1.97").
std::string MoneyText(const std::string& currency, double amount);

}  // namespace dialer::app
