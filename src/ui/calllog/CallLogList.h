#pragma once

// The list of the call log window: the user's calls, one row each, in the columns that
// the dialer flags choose (order, widths, hidden ones), with deleting and saving. Both
// the plain and the skinned call log window show their calls through it.

#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/CallLogTable.h"
#include "settings/AppSettings.h"

namespace dialer::ui {

class CallLogList final : public QTreeWidget {
public:
    // Loads the log at once; `chosen` receives the number of a double-clicked row.
    CallLogList(const std::filesystem::path& file, const settings::DialerFlags& flags,
                std::function<void(const std::string&)> chosen, QWidget* parent);

    void DeleteSelected();
    void DeleteAll();
    // Writes the rows back once; later calls do nothing.
    void SaveOnce();
    // Widens the columns to their texts (after a change of font or style).
    void FitColumns();
    // The width the visible columns need.
    int ColumnsWidth() const;

private:
    app::CallLogTable table_;
    std::vector<app::CallLogColumn> columns_;
    bool saved_ = false;
};

}  // namespace dialer::ui
