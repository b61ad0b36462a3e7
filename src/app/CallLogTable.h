#pragma once

// What the call log window shows and edits: the records of the user's log in list order,
// the columns in the order and widths the dialer flags give, and deleting rows. Records
// keep their file order of fields whatever the order of the columns, so saving writes the
// same fields in the same places with either layout.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CallLogFile.h"
#include "settings/AppSettings.h"

namespace dialer::app {

struct CallLogColumn {
    std::size_t field;  // 0 .. 7, the record field shown
    int width;          // pixels; 0 hides the column
    std::string heading;
};

// Layout 1: fields 1 to 8 from the left; any other layout: field 8 first. A column whose
// column flag is 0 is hidden. Headings are the texts of CALL_LOG_FIELD1..8.
std::vector<CallLogColumn> CallLogColumns(const settings::DialerFlags& flags);

class CallLogTable {
public:
    explicit CallLogTable(std::filesystem::path file) : file_(std::move(file)) {}

    void Load() { rows_ = LoadCallLog(file_); }
    const std::vector<CallRecord>& Rows() const { return rows_; }
    void DeleteAll() { rows_.clear(); }
    void DeleteRow(std::size_t row);
    // Writes the rows back; with none left the file is removed.
    bool Save() const { return SaveCallLog(file_, rows_); }
    // The number of a row (field 3), to be dialled again.
    std::string NumberOf(std::size_t row) const;

private:
    std::filesystem::path file_;
    std::vector<CallRecord> rows_;
};

}  // namespace dialer::app
