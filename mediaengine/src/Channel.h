#pragma once

// One voice channel: its codecs, its RTP and RTCP sockets, two threads of its own while it
// runs, and the work it does on the audio device's thread.
//
//   device thread  the audio device's own: each block it hears is cut into ticks of 10 ms,
//                  and each tick takes the playout from the receive path, processes the
//                  microphone (echo canceller and the rest), encodes, packetises, and sends
//                  RTP, telephone-events and RTCP. The block's playout is the ticks' own.
//                  A tick costs little (a fraction of a millisecond even with the echo
//                  canceller running), and a hand-off to a thread of its own would wake
//                  that thread for every block.
//   RTP thread     receives RTP, applies the receive transform, feeds the receive path
//   RTCP thread    receives RTCP likewise

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Codec.h"
#include "ReceivePath.h"
#include "VoiceProcessor.h"
#include "mediaengine/MediaEngine.h"
#include "platform/UdpSocket.h"
#include "platform/audio/AudioSystem.h"

struct SpeexResamplerState_;

namespace dialer::mediaengine {

// What every channel shares with the engine: levels, mute and the duplex record.
class EngineSettings {
public:
    EngineSettings();
    std::atomic<int> speakerGain{32768};
    std::atomic<int> micGain{32768};
    std::atomic<bool> micMuted{false};

    TSVoiceDuplexParams Duplex() const;
    void SetDuplex(const TSVoiceDuplexParams& duplex);
    std::uint32_t DuplexVersion() const { return duplexVersion_.load(); }

private:
    mutable std::mutex mutex_;
    TSVoiceDuplexParams duplex_{};
    std::atomic<std::uint32_t> duplexVersion_{0};
};

struct ChannelStats {
    std::uint64_t rtpSent = 0;
    std::uint64_t rtcpSent = 0;
    std::uint64_t eventsSent = 0;        // telephone-events (keys) sent
    std::uint64_t sendRejected = 0;      // packets the send transform refused
    std::uint64_t playoutUnderruns = 0;  // device blocks with too little to play
    ReceiveStats received;
    std::uint32_t localSsrc = 0;
    std::string codecName;              // the encoder's codec
    int packetSamples = 0;              // packet length asked for (8 kHz samples), 0: default
    std::optional<double> roundTripMs;  // from the far end's receiver reports
    bool remoteBye = false;
};

class Channel {
public:
    Channel(int id, EngineSettings& settings);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int Id() const { return id_; }
    bool Running() const { return running_; }

    // Codecs registered with this channel (the engine lists them after its own).
    int RegisterCodec(const TSVoiceCodecTable& table, unsigned char context);
    const std::vector<std::unique_ptr<CodecType>>& RegisteredCodecs() const { return registered_; }

    void SetCodec(const CodecType* codec);
    const CodecType* Codec() const;
    int SetPacketSamples(int samples);  // TS_ERR_ARGUMENT when the codec cannot take it
    TSVoiceArsParams Ars() const;
    void SetArs(const TSVoiceArsParams& ars);
    void SetDecodeSettings(const TSVoiceDecodeSettings& settings);

    int Start(const TSVoiceTransport& transport, platform::audio::AudioSystem& audio,
              const platform::audio::StreamConfig& devices);
    void Stop();

    int PushEvent(char key, int durationMs);
    ChannelStats Stats() const;

private:
    struct PendingEvent {
        std::uint8_t event = 0;
        std::uint32_t durationSamples = 0;
    };
    struct SendState;

    void ReceiveLoop(bool rtcp);
    std::unique_ptr<platform::audio::AudioStream> OpenAudio(
        platform::audio::AudioSystem& audio, const platform::audio::StreamConfig& devices, int rate,
        int* error);
    void OnAudioBlock(std::span<const std::int16_t> input, std::span<std::int16_t> output);
    void Tick(SendState& state, std::span<std::int16_t> microphone, std::span<std::int16_t> played);
    void SendMicrophone(SendState& state, std::span<std::int16_t> microphone);
    void SendVoice(SendState& state, std::span<const std::int16_t> microphone);
    bool SendEvents(SendState& state);
    void SendReport(SendState& state);
    void SendPacket(int kind, std::span<const std::uint8_t> packet);
    void OnReport(const RtcpSummary& summary);

    const int id_;
    EngineSettings& settings_;
    std::vector<std::unique_ptr<CodecType>> registered_;

    mutable std::mutex configMutex_;
    const CodecType* codec_ = nullptr;
    int packetSamples_ = 0;  // 0: the codec's default
    TSVoiceArsParams ars_{1, {0, 0, 0}, 10, 640};
    std::atomic<std::uint32_t> configVersion_{0};
    std::deque<PendingEvent> events_;
    std::atomic<bool> eventsWaiting_{false};  // events_ is not empty

    // While running.
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    TSVoiceTransport transport_{};
    platform::UdpEndpoint remoteRtp_;
    platform::UdpEndpoint remoteRtcp_;
    std::optional<platform::UdpSocket> rtpSocket_;
    std::optional<platform::UdpSocket> rtcpSocket_;
    std::unique_ptr<ReceivePath> receive_;
    TSVoiceDecodeSettings decodeSettings_{2000, 1, 1, {0, 0}};
    // The device thread's, while the stream runs.
    std::unique_ptr<SendState> send_;
    std::array<std::int16_t, kTickSamples> tickMicrophone_{};  // of the tick under way
    std::size_t tickFill_ = 0;
    std::vector<std::int16_t> played_;  // ticks' playout, at 8 kHz, not yet handed to the device
    std::unique_ptr<platform::audio::AudioStream> stream_;
    SpeexResamplerState_* captureResampler_ = nullptr;  // device thread only
    SpeexResamplerState_* playoutResampler_ = nullptr;  // device thread only
    std::vector<std::int16_t> deviceCapture_;           // device thread only
    std::vector<std::int16_t> devicePlayout_;           // device thread only
    // What the send transform writes, zeroed once: the device thread's, then Stop's.
    std::vector<std::uint8_t> sendBuffer_;
    std::thread rtpThread_;
    std::thread rtcpThread_;

    mutable std::mutex statsMutex_;
    ChannelStats stats_;
    std::uint32_t ssrc_ = 0;
    std::atomic<int> arsPacketSamples_{0};  // 0: no adaptation in force
    std::atomic<int> lowLossReports_{0};
};

}  // namespace dialer::mediaengine
