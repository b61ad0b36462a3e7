#pragma once

// The per-user call log: one enciphered line per call in the app data folder, named by
// the enciphered text "calllog-" + user ID. A line is Encrypt of the eight fields joined
// with "~", ended by CR CR LF as the log has always been written; the reader also takes
// CR LF and LF. The log is appended to when a call ends and rewritten whole, through a new
// file renamed over the old one, when the call log window closes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "app/CallHistory.h"

namespace dialer::app {

// Fields in file order: date MM/DD/YY, start time, number, destination, "Outbound" or
// "Inbound", duration, rate text, cost text.
inline constexpr std::size_t kCallLogFields = 8;
using CallRecord = std::array<std::string, kCallLogFields>;

// More rows than this are not loaded.
inline constexpr std::size_t kMaxCallLogRows = 10001;

// The talk time that counts: 0 when the call was shorter than its grace period.
std::int32_t BilledSeconds(std::int32_t talkSeconds, std::int32_t graceSeconds);
// Whole minutes, one more for leftover seconds.
std::int64_t BillableMinutes(std::int32_t seconds);
// Format 1: "hh:mm:ss"; others "hh:mm" with the minutes rounded up.
std::string DurationText(std::int32_t seconds, std::int32_t format);

// The record of an ended call; `durationFormat` is the dialer's call log duration flag.
CallRecord MakeCallRecord(const CallSummary& call, std::int32_t durationFormat);

// One line of the file, line end included.
std::string EncodeCallRecord(const CallRecord& record);
// The records of a log's text, at most kMaxCallLogRows. Empty lines are skipped; a line
// with fewer than eight fields leaves the missing ones empty.
std::vector<CallRecord> ReadCallLog(std::istream& text);

std::filesystem::path CallLogPath(const std::filesystem::path& folder, const std::string& userId);
// Appends one record; false when the file cannot be written.
bool AppendCallRecord(const std::filesystem::path& file, const CallRecord& record);
// The records of the file; none when it is missing.
std::vector<CallRecord> LoadCallLog(const std::filesystem::path& file);
// Replaces the file with `records`, or removes it when there are none.
bool SaveCallLog(const std::filesystem::path& file, const std::vector<CallRecord>& records);

}  // namespace dialer::app
