#include "ui/main/RedialHistory.h"

namespace dialer::ui {

RedialHistory::RedialHistory(app::CallHistory& calls, std::filesystem::path folder,
                             std::function<std::string()> userId,
                             std::function<std::string()> testNumber, std::function<void()> changed)
    : calls_(calls),
      list_(std::move(folder)),
      userId_(std::move(userId)),
      testNumber_(std::move(testNumber)),
      changed_(std::move(changed)) {}

void RedialHistory::AddRedial(const std::string& number) {
    if (listUser_.empty()) {
        listUser_ = userId_();
    }
    if (list_.Add(number, testNumber_())) {
        changed_();
    }
}

bool RedialHistory::LoadRedial() {
    listUser_ = userId_();
    const bool loaded = list_.Load(listUser_);
    changed_();
    return loaded;
}

bool RedialHistory::SaveRedial() {
    // A list is saved for the user it was kept for, even when another one logs in now.
    return !listUser_.empty() && list_.Save(listUser_);
}

}  // namespace dialer::ui
