/*
 * Writes each ended call to the current user's call log. The user ID and duration format are read
 * from the settings at that moment; with no user ID nothing is written and the result is false.
 */
#include "app/CallLogHistory.h"

#include "app/CallLogFile.h"

namespace dialer::app {

CallLogHistory::CallLogHistory(const settings::AppSettings& settings, std::filesystem::path folder)
    : settings_(settings), folder_(std::move(folder)) {}

std::filesystem::path CallLogHistory::LogFile() const {
    return CallLogPath(folder_, settings_.userId);
}

bool CallLogHistory::RecordCallEnd(const CallSummary& call) {
    if (settings_.userId.empty()) {
        return false;
    }
    return AppendCallRecord(LogFile(),
                            MakeCallRecord(call, settings_.dialerFlags.callLogDurationFormat));
}

}  // namespace dialer::app
