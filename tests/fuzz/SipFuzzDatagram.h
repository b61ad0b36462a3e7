#pragma once

// The received datagram of the SIP fuzz targets: byte 0 chooses the source port (bit 0:
// 65001 or higher), the rest is the text.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sip/EventQueue.h"
#include "sip/StackEvent.h"

namespace dialer::sip::fuzzing {

inline void PushDatagram(EventQueue& received, const std::uint8_t* data, std::size_t size) {
    auto datagram = std::make_unique<StackEvent>();
    const bool highPort = (data[0] & 1) != 0;
    datagram->kind = static_cast<int>(highPort ? Received::HighPortDatagram : Received::Datagram);
    datagram->text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    datagram->sourceAddress = "127.0.0.2";
    datagram->sourcePort = highPort ? 65010 : 5060;
    received.Push(std::move(datagram));
}

}  // namespace dialer::sip::fuzzing
