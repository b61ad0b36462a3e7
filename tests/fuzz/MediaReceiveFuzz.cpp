// Datagrams as they arrive at a channel's RTP and RTCP ports: the receive transform
// (unscrambling), then the receive path with its jitter buffer and decoders, then playout.
// Nothing may crash, read out of bounds or leak, whatever the bytes.
//
// Input: one byte choosing the codec, then datagrams, each as a byte of flags (bit 0:
// RTCP, bit 1: skip the unscrambling) and a byte of length, then that many bytes.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Codec.h"
#include "ReceivePath.h"
#include "media/L16Codec.h"
#include "media/PacketScrambler.h"

namespace {

using dialer::mediaengine::CodecType;

const std::vector<std::unique_ptr<CodecType>>& Codecs() {
    static const auto codecs = [] {
        auto list = dialer::mediaengine::BuiltinCodecs();
        for (const unsigned char context :
             {dialer::media::kL16Wideband, dialer::media::kL16Narrowband}) {
            list.push_back(
                dialer::mediaengine::MakeRegisteredCodec(dialer::media::L16CodecTable(), context));
        }
        return list;
    }();
    return codecs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const dialer::media::PacketScrambler scrambler;
    const auto& codecs = Codecs();
    dialer::mediaengine::ReceivePath path(TSVoiceDecodeSettings{2000, 1, 1, {0, 0}});
    path.SetCodec(codecs[data[0] % codecs.size()].get());
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    auto now = dialer::mediaengine::ReceivePath::Clock::time_point{};
    std::array<std::uint8_t, 300> plain{};
    std::array<std::int16_t, 80> played{};
    while (rest.size() >= 2) {
        const std::uint8_t flags = rest[0];
        const std::size_t length = std::min<std::size_t>(rest[1], rest.size() - 2);
        std::span<const std::uint8_t> datagram = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        const bool rtcp = (flags & 1) != 0;
        if ((flags & 2) == 0) {
            const auto unscrambled = rtcp ? scrambler.UnscrambleRtcp(datagram, plain)
                                          : scrambler.UnscrambleRtp(datagram, plain);
            if (!unscrambled) {
                path.CountDropped();
                continue;
            }
            datagram = std::span(plain.data(), *unscrambled);
        }
        if (rtcp) {
            path.OnRtcp(datagram, 0x1234, now);
        } else {
            path.OnRtp(datagram, now);
        }
        path.Playout(played);
        now += std::chrono::milliseconds(10);
        path.MakeReport(now);
    }
    for (int tick = 0; tick < 8; ++tick) {
        path.Playout(played);
    }
    return 0;
}
