#pragma once

// A call history that keeps nothing, for windows whose tests are not about the call log.

#include <filesystem>
#include <string>

#include "app/CallHistory.h"

namespace dialer::ui {

class NoCallLog final : public app::CallHistory {
public:
    bool RecordCallEnd(const app::CallSummary&) override { return true; }
    std::filesystem::path LogFile() const override { return {}; }
    void AddRedial(const std::string&) override {}
    bool LoadRedial() override { return false; }
    bool SaveRedial() override { return false; }
};

}  // namespace dialer::ui
