// Micro benchmarks of the voice path: packet scrambling per RTP and RTCP packet (with the
// heap allocations it makes, which must be none), the transform callbacks as the engine
// calls them, and encoding and decoding of one 60 ms packet for every codec.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "Codec.h"
#include "media/L16Codec.h"
#include "media/MediaSession.h"
#include "media/PacketScrambler.h"

namespace {

// Counts every call of the replaced global operator new in the process. A benchmark reads it
// before its loop, and Report turns the difference into allocations per packet.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Replaces the global allocator for the whole binary. A zero size is raised to 1 so each call
// returns a distinct pointer, and a failed malloc throws bad_alloc as the standard requires.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Both deletes must use free, because every allocation above comes from malloc.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using dialer::media::PacketScrambler;
using Bytes = std::vector<std::uint8_t>;

// The fixed seed 5 makes every call give the same bytes, so runs compare like for like.
Bytes RandomBytes(std::size_t length) {
    std::mt19937 random(5);
    Bytes bytes(length);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Bytes RtpPacket(std::size_t payload) {
    // The 12-byte RTP header is followed by the payload.
    Bytes packet = RandomBytes(12 + payload);
    // 0x80 means version 2, with no padding, no extension and no CSRCs, so the header is exactly
    // 12 bytes.
    packet[0] = 0x80;
    return packet;
}

// An SR with one report block and an SDES, as the engine sends it: 52 + 24 bytes.
Bytes RtcpPacket() {
    // The 52 bytes of the SR and report block plus 24 bytes of SDES give 76.
    Bytes packet = RandomBytes(76);
    packet[0] = 0x81;
    // Type 200 is SR. The length of 12 words means (12 + 1) * 4 = 52 bytes, so the next packet
    // starts at offset 52.
    packet[1] = 200;
    packet[2] = 0;
    packet[3] = 12;
    packet[52] = 0x81;
    // Type 202 is SDES. The length of 5 words means (5 + 1) * 4 = 24 bytes, which ends the
    // compound packet at 76.
    packet[53] = 202;
    packet[54] = 0;
    packet[55] = 5;
    return packet;
}

void Report(benchmark::State& state, std::uint64_t allocationsBefore) {
    // kAvgIterations divides the total by the iteration count. Setup allocations made before
    // `allocationsBefore` are left out, so 0 means the loop itself made none.
    state.counters["allocs/packet"] = benchmark::Counter(
        static_cast<double>(allocations - allocationsBefore), benchmark::Counter::kAvgIterations);
}

void ScrambleRtp(benchmark::State& state) {
    const PacketScrambler scrambler;
    const Bytes packet = RtpPacket(static_cast<std::size_t>(state.range(0)));
    // The output buffer is sized once by OutputRoom, so the loop allocates nothing of its own.
    Bytes out(PacketScrambler::OutputRoom(packet.size()));
    const auto before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrambler.ScrambleRtp(packet, out));
    }
    Report(state, before);
}
BENCHMARK(ScrambleRtp)->Arg(60)->Arg(48)->Arg(480)->ArgName("payload");

void UnscrambleRtp(benchmark::State& state) {
    const PacketScrambler scrambler;
    const Bytes plain = RtpPacket(static_cast<std::size_t>(state.range(0)));
    Bytes packet(PacketScrambler::OutputRoom(plain.size()));
    // Scrambles once and trims to the returned length, so the loop unscrambles a real scrambled
    // packet.
    packet.resize(*scrambler.ScrambleRtp(plain, packet));
    Bytes out(PacketScrambler::OutputRoom(packet.size()));
    const auto before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrambler.UnscrambleRtp(packet, out));
    }
    Report(state, before);
}
BENCHMARK(UnscrambleRtp)->Arg(60)->Arg(48)->Arg(480)->ArgName("payload");

void ScrambleRtcp(benchmark::State& state) {
    const PacketScrambler scrambler;
    const Bytes packet = RtcpPacket();
    Bytes out(PacketScrambler::OutputRoom(packet.size()));
    const auto before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrambler.ScrambleRtcp(packet, out));
    }
    Report(state, before);
}
BENCHMARK(ScrambleRtcp);

void UnscrambleRtcp(benchmark::State& state) {
    const PacketScrambler scrambler;
    const Bytes plain = RtcpPacket();
    Bytes packet(PacketScrambler::OutputRoom(plain.size()));
    packet.resize(*scrambler.ScrambleRtcp(plain, packet));
    Bytes out(PacketScrambler::OutputRoom(packet.size()));
    const auto before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scrambler.UnscrambleRtcp(packet, out));
    }
    Report(state, before);
}
BENCHMARK(UnscrambleRtcp);

// The callbacks as the engine calls them for a 60 ms G.729 packet, both ways.
void TransformCallbacksRtp(benchmark::State& state) {
    dialer::media::EngineChannel channel;
    channel.channelId = 1;
    const Bytes packet = RtpPacket(60);
    // Fixed stack buffers keep the engine's calls free of heap use.
    std::array<unsigned char, 2112> scrambled{};
    std::array<unsigned char, 2112> plain{};
    const auto before = allocations.load();
    for (auto _ : state) {
        int length = 0;
        int back = 0;
        // 72 bytes is a 12-byte header plus a 60-byte payload, and kind 0 is RTP. The scrambled
        // length goes into `length` and is fed straight to the receive side.
        dialer::media::EngineChannel::SendTransform(&channel, 1, 0, packet.data(), 72,
                                                    scrambled.data(),
                                                    static_cast<int>(scrambled.size()), &length);
        dialer::media::EngineChannel::ReceiveTransform(&channel, 1, 0, scrambled.data(), length,
                                                       plain.data(), static_cast<int>(plain.size()),
                                                       &back);
        benchmark::DoNotOptimize(back);
    }
    Report(state, before);
}
BENCHMARK(TransformCallbacksRtp);

// The list is built once, on first use: the built-in codecs plus the two registered L16 codecs.
// The benchmark index selects a codec from it.
const std::vector<std::unique_ptr<dialer::mediaengine::CodecType>>& Codecs() {
    static const auto codecs = [] {
        auto list = dialer::mediaengine::BuiltinCodecs();
        for (const unsigned char context :
             {dialer::media::kL16Narrowband, dialer::media::kL16Wideband}) {
            list.push_back(
                dialer::mediaengine::MakeRegisteredCodec(dialer::media::L16CodecTable(), context));
        }
        return list;
    }();
    return codecs;
}

// 480 samples is 60 ms at 8 kHz. A one-pole low-pass over Gaussian noise, clamped to the 16-bit
// range, tilts the spectrum toward low frequencies.
std::vector<std::int16_t> Speechlike() {
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0, 2000);
    std::vector<std::int16_t> samples(480);
    double low = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        low = 0.9 * low + noise(random);  // a rough, speech-like spectrum tilt
        samples[i] = static_cast<std::int16_t>(std::clamp(low, -32768.0, 32767.0));
    }
    return samples;
}

void Encode60Ms(benchmark::State& state) {
    // DenseRange(0, 5) gives indexes 0 to 5, so the list must hold at least six codecs.
    const auto& codec = *Codecs()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(codec.Description().name);
    auto encoder = codec.MakeEncoder();
    const auto samples = Speechlike();
    std::vector<std::uint8_t> payload;
    // The reserve together with clear() keeps the same buffer across iterations.
    payload.reserve(4096);
    for (auto _ : state) {
        payload.clear();
        encoder->Encode(samples, payload);
        benchmark::DoNotOptimize(payload.data());
    }
}
BENCHMARK(Encode60Ms)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void Decode60Ms(benchmark::State& state) {
    const auto& codec = *Codecs()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(codec.Description().name);
    auto encoder = codec.MakeEncoder();
    auto decoder = codec.MakeDecoder();
    std::vector<std::uint8_t> payload;
    // The payload is encoded once, outside the timed loop.
    encoder->Encode(Speechlike(), payload);
    std::vector<std::int16_t> out(480);
    for (auto _ : state) {
        std::span<const std::uint8_t> rest = payload;
        std::size_t at = 0;
        // NextFrame tells how many bytes and samples the next frame takes. Each frame is decoded
        // into the next slice of `out` until the payload is used up.
        while (!rest.empty()) {
            const auto frame = decoder->NextFrame(rest);
            decoder->Decode(rest.first(frame->bytes), std::span(out).subspan(at, frame->samples));
            at += frame->samples;
            rest = rest.subspan(frame->bytes);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(Decode60Ms)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
