/*
 * Formats the call timer text; a negative count shows as zero.
 */
#include "app/CallTimerText.h"

#include <cstdio>

namespace dialer::app {

std::string CallTimerText(std::int64_t seconds, int format) {
    if (seconds < 0) {
        seconds = 0;
    }
    const long long hours = seconds / 3600;
    const long long minutes = (seconds / 60) % 60;
    const long long rest = seconds % 60;
    char text[64];
    if (format == 1) {
        std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", hours, minutes, rest);
    } else if (format == 3) {
        const long long total = seconds / 60;
        // Format 3 shows whole minutes only: 59 seconds is "00", and 6000 seconds is 100 minutes,
        // shown as "100".
        std::snprintf(text, sizeof text, total < 100 ? "%.2lld" : "%.3lld", total);
    } else {
        std::snprintf(text, sizeof text, "%.2lld:%.2lld", hours, minutes);
    }
    return text;
}

}  // namespace dialer::app
