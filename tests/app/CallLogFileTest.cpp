// The call log file: the record of a call, its arithmetic, the bytes on disk, and a
// reader that takes what it can from damaged or foreign files.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "app/CallLogFile.h"
#include "app/CallLogHistory.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"

namespace dialer::app {
namespace {

using dialer::test::ScopedEnv;
using dialer::test::TempFolder;

// Binary mode keeps every carriage return, so CR CR LF line ends compare byte for byte.
std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds one log line as the writer stores it: the plain fields encrypted, then the raw line end,
// which stays outside the cipher.
std::string Line(const std::string& plain, const std::string& end) {
    return settings::StringCipher().Encrypt(plain) + end;
}

// A call shorter than its grace bills nothing, and one that reaches it bills in full. Minutes
// round up: 61 s is 2 minutes, and 3599 s shows 01:00 as hours:minutes but 00:59:59 in full. 90000
// s is 25 h, or 1500 minutes.
TEST(CallLogFile, DurationAndBillableMinutes) {
    struct Row {
        std::int32_t talk, grace;
        const char *shortText, *longText;
        std::int64_t minutes;
    };
    for (const Row& row : {
             Row{0, 0, "00:00", "00:00:00", 0},      // never answered
             Row{61, 0, "00:02", "00:01:01", 2},     // a started minute counts whole
             Row{60, 0, "00:01", "00:01:00", 1},     //
             Row{3599, 0, "01:00", "00:59:59", 60},  // rounded up into the next hour
             Row{25, 30, "00:00", "00:00:00", 0},    // shorter than its grace period
             Row{30, 30, "00:01", "00:00:30", 1},    //
             Row{90000, 0, "25:00", "25:00:00", 1500},
         }) {
        const std::int32_t billed = BilledSeconds(row.talk, row.grace);
        EXPECT_EQ(DurationText(billed, 2), row.shortText) << row.talk;
        EXPECT_EQ(DurationText(billed, 1), row.longText) << row.talk;
        EXPECT_EQ(BillableMinutes(billed), row.minutes) << row.talk;
    }
}

TEST(CallLogFile, RecordOfACall) {
    // Setting TZ and calling tzset makes the date and time fields come out in UTC whatever the
    // machine's zone.
    ScopedEnv zone("TZ", "UTC");
    tzset();
    CallSummary call;
    call.direction = 1;
    call.number = "4420712";
    call.setUpSeconds = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
    call.talkSeconds = 61;
    call.ratePerMinute = 0.5;
    call.currency = "USD";
    call.destination = "London~City";  // a separator inside a field stays inside it
    call.rateText = "USD 0.50";
    // 61 s bills 2 minutes at 0.50, hence USD 1.00; the tilde, the field separator, becomes a
    // space.
    const CallRecord expected = {"11/14/23", "22:13:20", "4420712",  "London City",
                                 "Outbound", "00:02",    "USD 0.50", "USD 1.00"};
    EXPECT_EQ(MakeCallRecord(call, 2), expected);

    CallSummary unanswered;
    unanswered.direction = 2;
    unanswered.number = "1001";
    unanswered.setUpSeconds = 1'700'000'000;
    // With no rate, currency or talk, the rate field is empty and the cost is a bare 0.00.
    const CallRecord record = MakeCallRecord(unanswered, 1);
    EXPECT_EQ(record[4], "Inbound");
    EXPECT_EQ(record[5], "00:00:00");
    EXPECT_EQ(record[6], "");
    EXPECT_EQ(record[7], "0.00");
}

TEST(CallLogFile, AppendedRecordsReadBackFromCrCrLfLines) {
    TempFolder folder;
    settings::AppSettings settings;
    settings.userId = "1001";
    settings.dialerFlags.callLogDurationFormat = 2;
    CallLogHistory history(settings, folder.Path() / "data");
    // The log's file name is the encrypted text "calllog-" followed by the user id.
    EXPECT_EQ(history.LogFile().filename(), settings::StringCipher().Encrypt("calllog-1001"));

    CallSummary call;
    call.direction = 1;
    call.number = "4420712";
    call.setUpSeconds = 1'700'000'000;
    ASSERT_TRUE(history.RecordCallEnd(call));
    const CallRecord first = MakeCallRecord(call, 2);
    call.number = "5551234";
    ASSERT_TRUE(history.RecordCallEnd(call));
    const CallRecord second = MakeCallRecord(call, 2);

    const std::string bytes = FileBytes(history.LogFile());
    // Each ended call appends one encoded record, and reading the file back gives both in order.
    EXPECT_EQ(bytes, EncodeCallRecord(first) + EncodeCallRecord(second));
    EXPECT_TRUE(bytes.ends_with("\r\r\n"));
    EXPECT_EQ(LoadCallLog(history.LogFile()), (std::vector<CallRecord>{first, second}));
}

TEST(CallLogFile, ReaderTakesWhatItCan) {
    const std::string full = "a~b~c~d~e~f~g~h";
    struct Row {
        const char* name;
        std::string text;
        std::vector<CallRecord> records;
    };
    const CallRecord all = {"a", "b", "c", "d", "e", "f", "g", "h"};
    const Row rows[] = {
        {"CR CR LF", Line(full, "\r\r\n") + Line(full, "\r\r\n"), {all, all}},
        {"CR LF and LF", Line(full, "\r\n") + Line(full, "\n"), {all, all}},
        {"no final line end", Line(full, ""), {all}},
        {"empty lines", "\r\r\n\n\r\n" + Line(full, "\n") + "\n", {all}},
        {"missing fields", Line("a~b~c", "\n"), {{"a", "b", "c", "", "", "", "", ""}}},
        {"extra pieces: the last is field 8", Line("a~b~c~d~e~f~g~x~h", "\n"), {all}},
        {"not hex", "zz!!\n", {{"", "", "", "", "", "", "", ""}}},
        {"an overlong line is cut",
         std::string(1 << 20, 'f') + "\n" + Line(full, "\n"),
         {CallRecord{}, all}},
    };
    for (const Row& row : rows) {
        std::istringstream in(row.text);
        const std::vector<CallRecord> records = ReadCallLog(in);
        ASSERT_EQ(records.size(), row.records.size()) << row.name;
        for (std::size_t n = 0; n < records.size(); ++n) {
            // An expected empty record is not compared, so the cut overlong line and the not-hex
            // row are checked only for yielding one record each.
            if (row.records[n] != CallRecord{}) {
                EXPECT_EQ(records[n], row.records[n]) << row.name;
            }
        }
    }
}

TEST(CallLogFile, ReaderStopsAtTheRowLimit) {
    const std::string line = Line("a~b~c~d~e~f~g~h", "\r\r\n");
    std::string text;
    for (int n = 0; n < 20000; ++n) {
        text += line;
    }
    std::istringstream in(text);
    // The reader returns no more than kMaxCallLogRows records, however many lines the input holds.
    EXPECT_EQ(ReadCallLog(in).size(), kMaxCallLogRows);
}

TEST(CallLogFile, SavingNothingRemovesTheFile) {
    TempFolder folder;
    const std::filesystem::path file = folder / "log";
    ASSERT_TRUE(SaveCallLog(file, {CallRecord{"a", "b"}}));
    EXPECT_EQ(LoadCallLog(file).size(), 1U);
    // Saving an empty list deletes the file, and loading a missing file gives no records.
    ASSERT_TRUE(SaveCallLog(file, {}));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(LoadCallLog(file).empty());
}

// A writer killed at any moment of a save leaves the old log or the new one, whole.
TEST(CallLogFile, SaveSurvivesAWriterKilledMidway) {
    TempFolder folder;
    const std::filesystem::path file = folder / "log";
    const std::vector<CallRecord> old(100, CallRecord{"old", "1", "2", "3", "4", "5", "6", "7"});
    // The new log fills the reader's row limit, so a completely written file reads back equal to
    // it.
    const std::vector<CallRecord> fresh(kMaxCallLogRows,
                                        CallRecord{"new", "1", "2", "3", "4", "5", "6", "7"});
    // Each attempt restores the old log, then a forked child saves the new one until killed. The
    // kill comes after 2 ms, then 3 ms later on each attempt up to 23 ms, to land at different
    // points of a save.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ASSERT_TRUE(SaveCallLog(file, old));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child loops forever and never returns into the test framework; only SIGKILL ends it.
        if (child == 0) {
            for (;;) {
                SaveCallLog(file, fresh);
            }
        }
        usleep(static_cast<useconds_t>(2000 + attempt * 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::vector<CallRecord> left = LoadCallLog(file);
        // Any mix of old and new records, or a shortened list, fails this check.
        EXPECT_TRUE(left == old || left == fresh) << "attempt " << attempt << ": " << left.size();
    }
}

}  // namespace
}  // namespace dialer::app
