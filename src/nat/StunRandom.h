#pragma once

// Random numbers of the NAT type test: transaction IDs and random source ports. One
// generator serves the process; it is seeded once, on first use, from the processor's
// time-stamp counter, and may be used from any thread.

#include <cstdint>

namespace dialer::nat {

// Two 16-bit draws, the first in the upper half.
std::uint32_t StunRandom32();

// A source port for a test started without one: 16384..32767.
std::uint16_t RandomSourcePort();

}  // namespace dialer::nat
