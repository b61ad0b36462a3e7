#pragma once

// The session's record of calls as the main window keeps it: ended calls go on to the
// call log, reached numbers into the user's redial list, which the redial menu mirrors.

#include <functional>
#include <string>

#include "app/CallHistory.h"
#include "app/RedialList.h"

namespace dialer::ui {

class RedialHistory final : public app::CallHistory {
public:
    // `userId` and `testNumber` are read at each use; `changed` runs whenever the list
    // changed.
    RedialHistory(app::CallHistory& calls, std::filesystem::path folder,
                  std::function<std::string()> userId, std::function<std::string()> testNumber,
                  std::function<void()> changed);

    bool RecordCallEnd(const app::CallSummary& call) override { return calls_.RecordCallEnd(call); }
    std::filesystem::path LogFile() const override { return calls_.LogFile(); }
    void AddRedial(const std::string& number) override;
    bool LoadRedial() override;
    bool SaveRedial() override;

    const app::RedialList& List() const { return list_; }

private:
    app::CallHistory& calls_;
    app::RedialList list_;
    std::function<std::string()> userId_;
    std::function<std::string()> testNumber_;
    std::function<void()> changed_;
    std::string listUser_;  // whose list is held: saved to that user's file
};

}  // namespace dialer::ui
