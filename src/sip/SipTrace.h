#pragma once

// A trace of the SIP traffic for bug reports: every datagram the stack sends or receives,
// with the time, source and destination, and every received datagram it drops, with the
// reason. Off unless DIALER_SIP_TRACE names a file (or Open is called). Only what went
// over the wire is written: the PIN never does, only digest responses made from it.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace dialer::sip {

class SipTrace {
public:
    static constexpr const char* kVariable = "DIALER_SIP_TRACE";

    // The trace of this process, opened on the file DIALER_SIP_TRACE names, if any.
    static SipTrace& Process();

    SipTrace() = default;
    ~SipTrace();
    SipTrace(const SipTrace&) = delete;
    SipTrace& operator=(const SipTrace&) = delete;

    // Appends to `path` from now on (an empty path switches the trace off); false when the
    // file cannot be opened.
    bool Open(const std::string& path);
    bool Enabled() const;

    // "HOST:PORT" texts for the endpoints.
    void Sent(std::string_view from, std::string_view to, std::string_view datagram);
    void Received(std::string_view from, std::string_view to, std::string_view datagram);
    void Dropped(std::string_view from, std::string_view to, std::string_view reason,
                 std::string_view datagram);

private:
    void Write(std::string_view what, std::string_view from, std::string_view to,
               std::string_view datagram);

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace dialer::sip
