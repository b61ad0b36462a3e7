// Mouth-to-ear latency over loopback: a click in A's microphone file, found in B's speaker
// file. Both engines run in this process with the file audio backend, so both files are
// placed on one clock by their streams' start times. Prints one line per codec.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "Engine.h"
#include "platform/UdpSocket.h"
#include "platform/audio/FileAudioSystem.h"

namespace {

using namespace std::chrono_literals;
using dialer::mediaengine::Engine;
using dialer::platform::audio::FileAudioOptions;
using dialer::platform::audio::FileAudioSystem;

// The WAV files are written at the engine's own 8 kHz voice rate.
constexpr int kRate = 8000;
// The click starts at 1.0 s, which is sample 8000.
constexpr double kClickAt = 1.0;

void WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// An empty result when the file cannot be opened makes Onset return nothing, which is reported as
// "click not heard".
std::vector<std::int16_t> ReadWav(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Asks the system for a port on loopback, rounds it down to even, then checks that the port and
// the next one both bind on every interface. It loops until they do and the port is above 1024.
// The sockets close on return, so the pair is only known to be free at that moment.
std::uint16_t FreePortPair() {
    for (;;) {
        auto probe = dialer::platform::UdpSocket::Bind({0x7F000001, 0});
        // Clearing the low bit gives an even RTP port, for example 40001 becomes 40000, with RTCP
        // on 40001.
        const auto port = static_cast<std::uint16_t>(probe->LocalEndpoint()->port & ~1U);
        probe.reset();
        auto rtp = dialer::platform::UdpSocket::Bind({0, port});
        auto rtcp = dialer::platform::UdpSocket::Bind({0, static_cast<std::uint16_t>(port + 1)});
        if (rtp && rtcp && port > 1024) {
            return port;
        }
    }
}

struct Leg {
    std::shared_ptr<FileAudioSystem> audio;
    std::unique_ptr<Engine> engine;
    int channel = 0;
    std::uint16_t port = 0;
};

Leg MakeLeg(const std::filesystem::path& mic, const std::filesystem::path& speaker) {
    Leg leg;
    leg.audio = std::make_shared<FileAudioSystem>(FileAudioOptions{mic, speaker, true});
    // The factory hands the engine this same shared backend. The bench can then wait on it and
    // read its stream start time.
    leg.engine = std::make_unique<Engine>([audio = leg.audio] { return audio; });
    leg.engine->Init();
    leg.engine->CreateChannel(&leg.channel);
    leg.port = FreePortPair();
    return leg;
}

bool StartLeg(Leg& leg, const char* codec, std::uint16_t remote) {
    TSVoiceEncoderParams encoder{};
    // The codec and options are set first. The packet length is set in a second call that carries
    // only TS_ENCODER_PACKET.
    encoder.flags = TS_ENCODER_CODEC | TS_ENCODER_OPTIONS;
    encoder.codecName = codec;
    encoder.sampleRateKhz = 8;
    encoder.vad = 0;
    if (leg.engine->SetEncoderParams(leg.channel, &encoder) != TS_OK) {
        return false;
    }
    encoder.flags = TS_ENCODER_PACKET;
    // 480 samples at 8 kHz is 60 ms per packet.
    encoder.packetSamples = 480;
    leg.engine->SetEncoderParams(leg.channel, &encoder);
    TSVoiceTransport transport{};
    transport.transport = TS_TRANSPORT_UDP;
    transport.remoteAddress = "127.0.0.1";
    transport.remotePort = remote;
    transport.localPort = leg.port;
    transport.rtcpIntervalSeconds = 5;
    return leg.engine->StartChannel(leg.channel, &transport) == TS_OK;
}

// Returns the time in seconds of the first sample louder than 3000. For example, index 8400 gives
// 1.05 s.
std::optional<double> Onset(const std::vector<std::int16_t>& samples) {
    for (std::size_t at = 0; at < samples.size(); ++at) {
        if (std::abs(samples[at]) > 3000) {
            return static_cast<double>(at) / kRate;
        }
    }
    return std::nullopt;
}

}  // namespace

int main() {
    const auto folder =
        std::filesystem::temp_directory_path() / ("mouth-to-ear-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // 3 s of silence is 24000 samples. The 1 kHz tone then fills 160 samples from index 8000.
    std::vector<std::int16_t> click(static_cast<std::size_t>(3 * kRate), 0);
    for (std::size_t i = 0; i < 160; ++i) {  // 20 ms of 1 kHz
        click[static_cast<std::size_t>(kClickAt * kRate) + i] = static_cast<std::int16_t>(
            16000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate));
    }
    WriteWav(folder / "click.wav", click);
    WriteWav(folder / "silence.wav", std::vector<std::int16_t>(click.size(), 0));
    std::printf("%-12s %s\n", "codec", "mouth-to-ear (ms), 60 ms packets");
    for (const char* codec : {"G.711 uLaw", "ALaw", "G.729", "G.723"}) {
        Leg a = MakeLeg(folder / "click.wav", folder / "a-out.wav");
        Leg b = MakeLeg(folder / "silence.wav", folder / "b-out.wav");
        TSVoiceDuplexParams duplex{};
        for (Leg* leg : {&a, &b}) {
            leg->engine->GetRealDuplexParams(&duplex);
            // The echo canceller is switched off on both legs.
            duplex.echoCanceller = 0;
            leg->engine->SetRealDuplexParams(&duplex);
        }
        // Each leg sends to the other's local port.
        if (!StartLeg(a, codec, b.port) || !StartLeg(b, codec, a.port)) {
            std::printf("%-12s could not start\n", codec);
            continue;
        }
        // Waits until each backend has played as many frames as the click file holds, at most 30
        // s.
        a.audio->WaitForPlayedFrames(click.size(), 30s);
        b.audio->WaitForPlayedFrames(click.size(), 30s);
        const auto startA = a.audio->StreamStart();
        const auto startB = b.audio->StreamStart();
        a.engine->StopChannel(a.channel);
        b.engine->StopChannel(b.channel);
        const auto heard = Onset(ReadWav(folder / "b-out.wav"));
        if (!heard) {
            std::printf("%-12s click not heard\n", codec);
            continue;
        }
        // B's stream started `offset` seconds after A's, so a time in B's file plus the offset
        // lands on A's clock. For example, heard at 1.12 s with an offset of 0.03 s gives (1.12 +
        // 0.03 - 1.0) * 1000 = 150 ms.
        const double offset = std::chrono::duration<double>(startB - startA).count();
        std::printf("%-12s %.0f\n", codec, (*heard + offset - kClickAt) * 1000);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
