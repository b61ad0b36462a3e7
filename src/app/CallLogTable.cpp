/*
 * Lays out the call log columns from the dialer flags and edits the loaded rows by index. An index
 * past the end is ignored.
 */
#include "app/CallLogTable.h"

#include "language/LanguageTable.h"

namespace dialer::app {
namespace {

constexpr int kColumnWidths[kCallLogFields] = {70, 90, 100, 100, 60, 90, 90, 80};
constexpr std::size_t kNumberField = 2;

}  // namespace

std::vector<CallLogColumn> CallLogColumns(const settings::DialerFlags& flags) {
    std::vector<CallLogColumn> columns;
    for (std::size_t n = 0; n < kCallLogFields; ++n) {
        // Layout 1 shows field n at position n; any other layout reverses this, so position 0
        // shows field 7, the cost.
        const std::size_t field = flags.callLogColumnOrder == 1 ? n : kCallLogFields - 1 - n;
        const std::string key = "CALL_LOG_FIELD" + std::to_string(field + 1);
        // A hidden column keeps its place and heading, with width 0.
        columns.push_back({field, flags.callLogColumns[field] != 0 ? kColumnWidths[field] : 0,
                           language::LanguageTable::Instance().Get(key)});
    }
    return columns;
}

void CallLogTable::DeleteRow(std::size_t row) {
    if (row < rows_.size()) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    }
}

std::string CallLogTable::NumberOf(std::size_t row) const {
    return row < rows_.size() ? rows_[row][kNumberField] : std::string();
}

}  // namespace dialer::app
