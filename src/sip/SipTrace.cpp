/*
 * Writes timestamped records of SIP datagrams to an optional append-only file, guarded by one
 * mutex so senders and the receive thread can trace concurrently. Process creates the shared
 * instance on first use and opens the file the environment variable names. Sent, Received and
 * Dropped all funnel into Write, which does nothing while no file is open.
 */
#include "sip/SipTrace.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace dialer::sip {
namespace {

// "2026-12-13T04:21:00.123Z"
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Adding 1000 and dropping the first digit pads the milliseconds to three digits: 7 becomes
    // "1007", then "007".
    return std::string(text, length) + "." + std::to_string(1000 + millis).substr(1) + "Z";
}

}  // namespace

SipTrace& SipTrace::Process() {
    static SipTrace* trace = [] {
        auto* made = new SipTrace;  // lives as long as the process: senders may run late
        // The variable is read only on this first call; unset or empty leaves the trace off.
        if (const char* path = std::getenv(kVariable); path != nullptr && *path != '\0') {
            made->Open(path);
        }
        return made;
    }();
    return *trace;
}

// Closing through Open keeps the fclose under the mutex.
SipTrace::~SipTrace() {
    Open({});
}

bool SipTrace::Open(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (path.empty()) {
        return true;
    }
    // Append mode keeps earlier traces; the glibc "e" flag marks the descriptor close-on-exec.
    file_ = std::fopen(path.c_str(), "ae");
    return file_ != nullptr;
}

bool SipTrace::Enabled() const {
    const std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void SipTrace::Sent(std::string_view from, std::string_view to, std::string_view datagram) {
    Write("sent", from, to, datagram);
}

void SipTrace::Received(std::string_view from, std::string_view to, std::string_view datagram) {
    Write("received", from, to, datagram);
}

void SipTrace::Dropped(std::string_view from, std::string_view to, std::string_view reason,
                       std::string_view datagram) {
    Write("dropped (" + std::string(reason) + ")", from, to, datagram);
}

void SipTrace::Write(std::string_view what, std::string_view from, std::string_view to,
                     std::string_view datagram) {
    const std::lock_guard lock(mutex_);
    if (file_ == nullptr) {
        return;
    }
    const std::string head = Timestamp() + " " + std::string(what) + " " + std::string(from) +
                             " -> " + std::string(to) + " " + std::to_string(datagram.size()) +
                             " bytes\n";
    std::fwrite(head.data(), 1, head.size(), file_);
    std::fwrite(datagram.data(), 1, datagram.size(), file_);
    // Each record ends with exactly one blank line, whether or not the datagram already ended in a
    // newline.
    std::fputs(datagram.empty() || datagram.back() == '\n' ? "\n" : "\n\n", file_);
    std::fflush(file_);
}

}  // namespace dialer::sip
