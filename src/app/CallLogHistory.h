#pragma once

// The session's record of calls: every ended call goes into the user's call log file;
// reached numbers are kept for redialling while the dialer runs.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CallHistory.h"
#include "settings/AppSettings.h"

namespace dialer::app {

class CallLogHistory final : public CallHistory {
public:
    // The log of `settings.userId` in `folder`; the duration format is read on each call.
    CallLogHistory(const settings::AppSettings& settings, std::filesystem::path folder);

    bool RecordCallEnd(const CallSummary& call) override;
    void AddRedial(const std::string& number) override { redial_.push_back(number); }
    bool LoadRedial() override { return false; }
    bool SaveRedial() override { return false; }

    std::filesystem::path LogFile() const override;

private:
    const settings::AppSettings& settings_;
    std::filesystem::path folder_;
    std::vector<std::string> redial_;
};

}  // namespace dialer::app
