#pragma once

// The call log window drawn from the skin (calllog_skin.ini): the list of the user's calls
// where the skin's first control entry puts it, in the entry's colours, and the skin's
// buttons: 1 closes (writing the list back first), 2 deletes every call, 3 the selected
// one, 4 minimises. Closing the window any other way saves too; double-clicking a call
// closes the window and gives its number to call again.

#include <filesystem>
#include <string>

#include "settings/AppSettings.h"
#include "ui/calllog/CallLogList.h"
#include "ui/skin/SkinnedDialog.h"

namespace dialer::ui {

class SkinnedCallLogDialog final : public SkinnedDialog {
public:
    SkinnedCallLogDialog(std::filesystem::path file, const settings::DialerFlags& flags,
                         QWidget* parent = nullptr);

    // Loads calllog_skin.ini of the unpacked skin in `skinsFolder`; false, with nothing
    // shown, when the skin has no such window.
    bool LoadSkinFrom(const std::filesystem::path& skinsFolder);

    // The number of the double-clicked call; empty when the window closed otherwise.
    const std::string& ChosenNumber() const { return chosen_; }
    // The list; none before the skin placed it.
    CallLogList* List() const { return list_; }

    void OnSkinControl(const skin::FieldEntry& entry) override;
    void OnSkinCommand(int command) override;

protected:
    void done(int result) override;

private:
    std::filesystem::path file_;
    settings::DialerFlags flags_;
    std::string chosen_;
    CallLogList* list_ = nullptr;
};

}  // namespace dialer::ui
