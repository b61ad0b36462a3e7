#pragma once

// The call log window with standard controls: the list of the user's calls, buttons to
// delete the selected call or all of them, and Close, which writes the list back (closing
// the window any other way saves too). Double-clicking a call closes the window and gives
// its number to call again.

#include <QDialog>

#include <filesystem>
#include <string>

#include "settings/AppSettings.h"
#include "ui/calllog/CallLogList.h"

namespace dialer::ui {

class PlainCallLogDialog final : public QDialog {
public:
    PlainCallLogDialog(const std::filesystem::path& file, const settings::DialerFlags& flags,
                       QWidget* parent = nullptr);

    // The number of the double-clicked call; empty when the window closed otherwise.
    const std::string& ChosenNumber() const { return chosen_; }

    CallLogList* List() const { return list_; }
    void CloseAndSave() { done(QDialog::Accepted); }

protected:
    void done(int result) override;

private:
    std::string chosen_;
    CallLogList* list_;
};

}  // namespace dialer::ui
