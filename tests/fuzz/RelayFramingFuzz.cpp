// Arbitrary datagrams from the relay server, in both header forms: unwrapping never reads
// outside the datagram, takes only a real port, and hands on exactly the bytes after the
// header; wrapping the payload again for that port puts the same payload behind a header
// of the form's length.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nat/RelayFraming.h"

namespace {

using namespace dialer::nat;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void CheckForm(RelayHeader form, std::span<const std::uint8_t> datagram) {
    const std::optional<FromRelay> inner = UnwrapFromRelay(form, datagram);
    if (!inner) {
        return;
    }
    const std::size_t header = form == RelayHeader::Text ? kTextHeaderDown : kByteHeaderDown;
    Check(datagram.size() >= kShortestFromRelay);
    Check(inner->localPort != 0);
    Check(inner->payload.data() == datagram.data() + header);
    Check(inner->payload.size() == datagram.size() - header);

    static std::array<std::uint8_t, 70000> out;
    const std::size_t length =
        WrapForRelay(form, inner->localPort, {0x7F000001, inner->localPort}, inner->payload, out);
    Check(length == HeaderUpLength(form) + inner->payload.size());
    Check(std::equal(inner->payload.begin(), inner->payload.end(),
                     out.begin() + static_cast<std::ptrdiff_t>(HeaderUpLength(form))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    CheckForm(RelayHeader::Text, datagram);
    CheckForm(RelayHeader::Bytes, datagram);
    return 0;
}
