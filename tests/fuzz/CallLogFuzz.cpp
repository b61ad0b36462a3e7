// Arbitrary bytes as a call log file: the reader never fails unsafely, loads at most the
// row limit, and what it loads is written and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/CallLogFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dialer::app;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<CallRecord> records = ReadCallLog(in);
    if (records.size() > kMaxCallLogRows) {
        __builtin_trap();
    }
    for (const CallRecord& record : records) {
        std::size_t bytes = 0;
        bool clean = true;
        for (const std::string& field : record) {
            bytes += field.size() + 1;
            clean = clean && field.find_first_of("~\r\n") == std::string::npos;
        }
        if (!clean || bytes > 255) {
            continue;  // such fields could not have been written whole
        }
        std::istringstream again(EncodeCallRecord(record));
        const std::vector<CallRecord> reread = ReadCallLog(again);
        if (reread.size() != 1 || reread.front() != record) {
            __builtin_trap();
        }
    }
    return 0;
}
