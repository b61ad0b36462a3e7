#pragma once

// The call log window with standard controls: a list of the user's calls with the
// columns the dialer flags choose, buttons to delete the selected call or all of them,
// and Close, which writes the list back (closing the window any other way saves too).
// Double-clicking a call closes the window and gives its number to call again.

#include <QDialog>

#include <filesystem>
#include <string>

#include "app/CallLogTable.h"
#include "settings/AppSettings.h"

class QTreeWidget;

namespace dialer::ui {

class PlainCallLogDialog final : public QDialog {
public:
    PlainCallLogDialog(const std::filesystem::path& file, const settings::DialerFlags& flags,
                       QWidget* parent = nullptr);

    // The number of the double-clicked call; empty when the window closed otherwise.
    const std::string& ChosenNumber() const { return chosen_; }

    // The buttons, also for tests.
    void DeleteSelected();
    void DeleteAll();
    void CloseAndSave();

    QTreeWidget* List() const { return list_; }

protected:
    void done(int result) override;

private:
    void Fill();

    app::CallLogTable table_;
    std::vector<app::CallLogColumn> columns_;
    QTreeWidget* list_;
    std::string chosen_;
    bool saved_ = false;
};

}  // namespace dialer::ui
