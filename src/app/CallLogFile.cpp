/*
 * Builds, enciphers and stores call log lines. MakeCallRecord turns a CallSummary into eight text
 * fields, EncodeCallRecord joins and enciphers them, and AppendCallRecord or SaveCallLog writes
 * the lines. ReadCallLog reverses this: it splits on LF, strips trailing CRs and deciphers each
 * line before splitting it on the separator. In the record, talk shorter than the grace period
 * counts as zero, and the cost is charged per started minute.
 */
#include "app/CallLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

#include "app/CallCountdown.h"
#include "platform/AtomicFile.h"
#include "settings/StringCipher.h"

namespace dialer::app {
namespace {

constexpr char kSeparator = '~';
// Only the first enciphered bytes of a line can be deciphered; longer lines are cut here
// instead of being held whole in memory.
constexpr std::size_t kMaxLineBytes = 2 * settings::StringCipher::kMaxHexChars;

// The %.2lld precision pads each value to at least two digits, so hours above 99 still print in
// full.
std::string TwoDigits(long long a, long long b, long long c, bool third) {
    char text[64];
    if (third) {
        std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", a, b, c);
    } else {
        std::snprintf(text, sizeof text, "%.2lld:%.2lld", a, b);
    }
    return text;
}

// A field never holds the separator or a line end, which would break the record apart.
std::string CleanField(std::string field) {
    for (char& c : field) {
        if (c == kSeparator || c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return field;
}

// Splits on the first seven separators in turn; a shorter line returns early with the later fields
// empty, so "a~b" fills fields 0 and 1 only.
CallRecord DecodeLine(const std::string& line) {
    const std::string plain = settings::StringCipher().Decrypt(line);
    CallRecord record;
    std::size_t start = 0;
    for (std::size_t field = 0; field < kCallLogFields - 1; ++field) {
        const std::size_t end = plain.find(kSeparator, start);
        if (end == std::string::npos) {
            record[field] = plain.substr(start);
            return record;
        }
        record[field] = plain.substr(start, end - start);
        start = end + 1;
    }
    // The last field is what follows the last separator.
    record[kCallLogFields - 1] = plain.substr(plain.rfind(kSeparator) + 1);
    return record;
}

}  // namespace

std::int32_t BilledSeconds(std::int32_t talkSeconds, std::int32_t graceSeconds) {
    // Example: 25 seconds with a 30-second grace gives 0; 30 seconds with the same grace counts in
    // full as 30.
    return talkSeconds <= 0 || talkSeconds < graceSeconds ? 0 : talkSeconds;
}

std::int64_t BillableMinutes(std::int32_t seconds) {
    if (seconds <= 0) {
        return 0;
    }
    // Rounds up to started minutes: 61 seconds gives 1 + 1 = 2, and 120 gives exactly 2.
    return seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
}

std::string DurationText(std::int32_t seconds, std::int32_t format) {
    const long long total = seconds > 0 ? seconds : 0;
    long long hours = total / 3600;
    long long minutes = (total / 60) % 60;
    const long long rest = total % 60;
    if (format == 1) {
        return TwoDigits(hours, minutes, rest, true);
    }
    // Leftover seconds round the minutes up, carrying into hours: 3599 seconds is 0 h 59 m 59 s,
    // which becomes 60 minutes and so "01:00".
    if (rest != 0 && ++minutes == 60) {
        minutes = 0;
        ++hours;
    }
    return TwoDigits(hours, minutes, 0, false);
}

CallRecord MakeCallRecord(const CallSummary& call, std::int32_t durationFormat) {
    const std::time_t setUp = static_cast<std::time_t>(call.setUpSeconds);
    std::tm local{};
    localtime_r(&setUp, &local);
    char date[32];
    std::snprintf(date, sizeof date, "%.2d/%.2d/%.2d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100);
    const std::int32_t billed = BilledSeconds(call.talkSeconds, call.graceSeconds);
    // Example: 61 billed seconds at 0.50 is 2 started minutes, a cost of 1.00.
    const double cost = static_cast<double>(BillableMinutes(billed)) *
                        BoundedAmount(call.ratePerMinute, kMaxRatePerMinute);
    std::string costText = MoneyText(call.currency, cost);
    if (call.currency.empty()) {
        costText.erase(0, 1);  // no currency: no space before the amount
    }
    // The free-text fields go through CleanField so that text inside them cannot split the record;
    // the other fields are built here.
    return {date,
            TwoDigits(local.tm_hour, local.tm_min, local.tm_sec, true),
            CleanField(call.number),
            CleanField(call.destination),
            call.direction == 2 ? "Inbound" : "Outbound",
            DurationText(billed, durationFormat),
            CleanField(call.rateText),
            CleanField(costText)};
}

std::string EncodeCallRecord(const CallRecord& record) {
    std::string joined;
    for (std::size_t field = 0; field < kCallLogFields; ++field) {
        if (field != 0) {
            joined += kSeparator;
        }
        joined += record[field];
    }
    // ReadCallLog strips every trailing CR, so this ending and a plain LF ending read back the
    // same.
    return settings::StringCipher().Encrypt(joined) + "\r\r\n";
}

std::vector<CallRecord> ReadCallLog(std::istream& text) {
    std::vector<CallRecord> records;
    std::string line;
    std::streambuf* bytes = text.rdbuf();
    if (bytes == nullptr) {
        return records;
    }
    bool more = true;
    // Stops at the end of the input or after kMaxCallLogRows records; empty lines do not count
    // toward that limit.
    while (more && records.size() < kMaxCallLogRows) {
        line.clear();
        for (;;) {
            const int c = bytes->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                more = false;
                break;
            }
            if (c == '\n') {
                break;
            }
            // Bytes past kMaxLineBytes are read and dropped, so the rest of an overlong line never
            // becomes a record of its own.
            if (line.size() < kMaxLineBytes) {
                line += static_cast<char>(c);
            }
        }
        while (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            records.push_back(DecodeLine(line));
        }
    }
    return records;
}

std::filesystem::path CallLogPath(const std::filesystem::path& folder, const std::string& userId) {
    // The file name is the enciphered text, not the plain user ID.
    return folder / settings::StringCipher().Encrypt("calllog-" + userId);
}

bool AppendCallRecord(const std::filesystem::path& file, const CallRecord& record) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // One write of the whole line, so that a crash never leaves half a record behind.
    const std::string line = EncodeCallRecord(record);
    ssize_t written = 0;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    return closed && written == static_cast<ssize_t>(line.size());
}

std::vector<CallRecord> LoadCallLog(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    return ReadCallLog(in);
}

bool SaveCallLog(const std::filesystem::path& file, const std::vector<CallRecord>& records) {
    // With no records the file is removed. A file that is already missing sets no error, so the
    // result is true then.
    if (records.empty()) {
        std::error_code error;
        std::filesystem::remove(file, error);
        return !error;
    }
    std::string text;
    for (const CallRecord& record : records) {
        text += EncodeCallRecord(record);
    }
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    return platform::WriteFileAtomically(file, text);
}

}  // namespace dialer::app
