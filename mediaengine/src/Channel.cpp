/*
 * Runs one call's voice stream over UDP. Configuration calls (codec, packet length, adaptive rate
 * switching, decode settings, key events) write shared fields under configMutex_ and bump version
 * counters. Start binds an RTP socket and an RTCP socket one port above it, opens the audio device
 * and starts two receive threads; Stop tears this down. The device callback cuts the microphone
 * into ticks of kTickSamples, and for each tick it produces playout from the ReceivePath,
 * processes and encodes the microphone or sends a telephone event, and from time to time sends an
 * RTCP sender report. The receive threads feed the ReceivePath and turn incoming reports into
 * round-trip times and packet-length changes, with counters kept in stats_ under statsMutex_.
 */
#include "Channel.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include "Log.h"
#include "Rtp.h"

namespace dialer::mediaengine {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Largest datagram received and largest RTP packet built.
constexpr std::size_t kMaxPacketBytes = 2048;
// Extra bytes the send and receive buffers keep past the largest packet, so a transform may return
// output longer than its input.
constexpr std::size_t kTransformRoom = 64;
// Playout held back for the device: ticks come 80 samples at a time, a device's block may
// not be a whole number of them, and resamplers hold some samples back.
constexpr std::size_t kPlayoutPrefill = kTickSamples;
constexpr std::uint32_t kEventUpdateSamples = 160;  // a telephone-event update every 20 ms
// The last packet of an ended event is sent this many times, one per tick.
constexpr int kEventEndRepeats = 3;
// Used when the transport asks for an RTCP interval of zero or less.
constexpr int kDefaultRtcpSeconds = 5;

TSVoiceDuplexParams DefaultDuplex() {
    TSVoiceDuplexParams duplex{};
    duplex.echoCanceller = 1;
    duplex.echoTail = 2;  // 128 ms: a headset or a laptop's own speakers
    duplex.noiseSuppressionDb = 0;
    duplex.echoSuppression = 4;
    duplex.residualEcho = 1;
    duplex.highPass = 1;
    duplex.limiter = 1;
    duplex.rtcpReports = 1;
    duplex.sendWhileMuted = 1;
    return duplex;
}

// The middle 32 bits of a 64-bit NTP time (low 16 bits of the seconds, high 16 of the fraction),
// the unit RTCP uses for last-report times: one step is 1/65536 s.
std::uint32_t MiddleNtp(std::uint64_t ntp) {
    return static_cast<std::uint32_t>(ntp >> 16);
}

}  // namespace

EngineSettings::EngineSettings() : duplex_(DefaultDuplex()) {}

TSVoiceDuplexParams EngineSettings::Duplex() const {
    std::lock_guard lock(mutex_);
    return duplex_;
}

void EngineSettings::SetDuplex(const TSVoiceDuplexParams& duplex) {
    std::lock_guard lock(mutex_);
    duplex_ = duplex;
    // The bumped version makes the device thread reconfigure its voice processor on its next tick.
    ++duplexVersion_;
}

// Everything the device thread keeps between ticks.
struct Channel::SendState {
    // SendState is created by Start before the audio stream opens and destroyed by Stop after the
    // stream closes. In between, only the device callback uses it, and it picks up configuration
    // through the version counters checked in Tick.
    const CodecType* codec = nullptr;
    std::unique_ptr<Encoder> encoder;
    std::uint32_t configVersion = 0;
    std::uint32_t duplexVersion = 0;
    bool haveDuplex = false;
    TSVoiceDuplexParams duplex{};
    VoiceProcessor processor;
    int packetSamples = 0;

    std::uint32_t tickTimestamp = 0;  // RTP time of the current tick's first sample
    std::uint16_t sequence = 0;
    // Set for the first voice packet after a start, a codec change, a muted gap or a key event.
    bool marker = true;
    std::vector<std::int16_t> pending;  // microphone samples not yet sent
    // RTP time of pending's first sample; it becomes the packet's timestamp.
    std::uint32_t pendingTimestamp = 0;
    std::vector<std::uint8_t> payload;
    std::array<std::uint8_t, kMaxPacketBytes> packet{};
    // Totals for sender reports: packets and payload bytes, headers not included.
    std::uint32_t packetCount = 0;
    std::uint32_t octetCount = 0;

    std::optional<PendingEvent> event;
    std::uint32_t eventTimestamp = 0;
    std::uint32_t eventElapsed = 0;
    // Frozen at the first ended tick, so every end packet repeats the same duration.
    std::uint16_t eventFinalDuration = 0;
    int eventEndsSent = 0;

    std::uint64_t ticks = 0;
    // Tick count at which the next RTCP report is due; 100 ticks make a second.
    std::uint64_t nextReportTick = 0;
    std::mt19937 random{std::random_device{}()};
};

Channel::Channel(int id, EngineSettings& settings) : id_(id), settings_(settings) {}

Channel::~Channel() {
    Stop();
}

int Channel::RegisterCodec(const TSVoiceCodecTable& table, unsigned char context) {
    std::unique_ptr<CodecType> codec = MakeRegisteredCodec(table, context);
    if (!codec) {
        return TS_ERR_ARGUMENT;
    }
    std::lock_guard lock(configMutex_);
    for (const auto& known : registered_) {
        if (known->Description().name == codec->Description().name) {
            return TS_OK;  // registered before: the first registration stays in force
        }
    }
    registered_.push_back(std::move(codec));
    return TS_OK;
}

void Channel::SetCodec(const CodecType* codec) {
    std::lock_guard lock(configMutex_);
    if (codec_ != codec) {
        codec_ = codec;
        // A new codec falls back to its own default packet length.
        packetSamples_ = 0;
        ++configVersion_;
    }
}

const CodecType* Channel::Codec() const {
    std::lock_guard lock(configMutex_);
    return codec_;
}

int Channel::SetPacketSamples(int samples) {
    std::lock_guard lock(configMutex_);
    // Packet lengths are checked against the current codec, so SetCodec must come first; changing
    // the codec later resets the length.
    if (codec_ == nullptr || !codec_->Description().AcceptsPacket(samples)) {
        return TS_ERR_ARGUMENT;
    }
    packetSamples_ = samples;
    ++configVersion_;
    return TS_OK;
}

TSVoiceArsParams Channel::Ars() const {
    std::lock_guard lock(configMutex_);
    return ars_;
}

void Channel::SetArs(const TSVoiceArsParams& ars) {
    std::lock_guard lock(configMutex_);
    ars_ = ars;
    if (ars.enabled == 0) {
        // Turning adaptation off drops any length it had chosen, so packets return to the
        // configured size.
        arsPacketSamples_ = 0;
    }
}

void Channel::SetDecodeSettings(const TSVoiceDecodeSettings& settings) {
    std::lock_guard lock(configMutex_);
    // Kept for the ReceivePath the next Start creates, and also applied to the running one.
    decodeSettings_ = settings;
    if (receive_) {
        receive_->SetSettings(settings);
    }
}

int Channel::Start(const TSVoiceTransport& transport, platform::audio::AudioSystem& audio,
                   const platform::audio::StreamConfig& devices) {
    if (running_) {
        return TS_ERR_STATE;
    }
    // Port 0xFFFF is refused because RTCP uses the next port up, which would wrap to 0. A remote
    // port of 0 is refused too, while a local port of 0 is passed on to the bind.
    if (transport.transport != TS_TRANSPORT_UDP || transport.remoteAddress == nullptr ||
        transport.remotePort == 0 || transport.remotePort == 0xFFFF ||
        transport.localPort == 0xFFFF) {
        return TS_ERR_ARGUMENT;
    }
    const auto remote =
        platform::UdpEndpoint::FromText(transport.remoteAddress, transport.remotePort);
    std::uint32_t localAddress = 0;
    // A relay address, when given, is the local address both sockets bind to; otherwise they bind
    // to address 0.
    if (transport.relayAddress != nullptr) {
        const auto parsed = platform::UdpEndpoint::ParseAddress(transport.relayAddress);
        if (!parsed) {
            return TS_ERR_ARGUMENT;
        }
        localAddress = *parsed;
    }
    const CodecType* codec = Codec();
    // An unreadable remote address is an argument error even when no codec is set; a good address
    // with no codec chosen is a state error.
    if (!remote || codec == nullptr) {
        return remote ? TS_ERR_STATE : TS_ERR_ARGUMENT;
    }
    transport_ = transport;
    remoteRtp_ = *remote;
    remoteRtcp_ =
        platform::UdpEndpoint{remote->address, static_cast<std::uint16_t>(remote->port + 1)};
    if (transport_.rtcpIntervalSeconds <= 0) {
        transport_.rtcpIntervalSeconds = kDefaultRtcpSeconds;
    }

    int error = 0;
    rtpSocket_ = platform::UdpSocket::Bind({localAddress, transport.localPort}, &error);
    if (rtpSocket_) {
        // The RTCP port is taken from the port the RTP socket actually got, so with a local port
        // of 0 the pair still sits on adjacent ports.
        const std::uint16_t rtpPort = rtpSocket_->LocalEndpoint()->port;
        rtcpSocket_ = platform::UdpSocket::Bind(
            {localAddress, static_cast<std::uint16_t>(rtpPort + 1)}, &error);
    }
    if (!rtpSocket_ || !rtcpSocket_) {
        Log(TS_LOG_ERRORS, "channel %d: cannot bind port %u: error %d", id_, transport.localPort,
            error);
        rtpSocket_.reset();
        rtcpSocket_.reset();
        return TS_ERR_NETWORK;
    }

    {
        std::lock_guard lock(configMutex_);
        // Each start gets a fresh receive path, built from the stored decode settings under the
        // lock that SetDecodeSettings takes.
        receive_ = std::make_unique<ReceivePath>(decodeSettings_);
    }
    receive_->SetCodec(codec);
    {
        std::lock_guard lock(statsMutex_);
        stats_ = ChannelStats{};
        // A new random SSRC for each start, and statistics start again from zero.
        ssrc_ = std::random_device{}();
        stats_.localSsrc = ssrc_;
    }
    stopping_ = false;
    send_ = std::make_unique<SendState>();
    // Sequence number and timestamp start at random values.
    send_->sequence = static_cast<std::uint16_t>(send_->random());
    send_->tickTimestamp = static_cast<std::uint32_t>(send_->random());
    {
        std::lock_guard lock(configMutex_);
        send_->codec = codec_;
        send_->packetSamples = packetSamples_;
        send_->configVersion = configVersion_;
    }
    // A missing encoder does not fail the start: SendVoice then sends no voice, while playout, key
    // events and reports still run.
    send_->encoder = send_->codec->MakeEncoder();
    if (!send_->encoder) {
        Log(TS_LOG_ERRORS, "channel %d: no encoder for %s", id_,
            send_->codec->Description().name.c_str());
    }
    // 100 ticks of 80 samples at 8 kHz is one second.
    send_->nextReportTick = 100;  // the first report after a second
    tickFill_ = 0;
    played_.reserve(4096);  // more than a block's worth: nothing allocated on the device thread
    // One tick of silence goes out ahead of the first real playout.
    played_.assign(kPlayoutPrefill, 0);
    sendBuffer_.assign(kMaxPacketBytes + kTransformRoom, 0);

    // From here on the device thread may run ticks. The voice runs at 8 kHz. A device that takes
    // that rate (a sound server takes any and converts for the card) spares the call two
    // resamplers; one that refuses it runs at its own preferred rate, converted here.
    stream_ = OpenAudio(audio, devices, kVoiceRate, &error);
    // Only EINVAL, taken as a refused rate, leads to the retry at the device's preferred rate; any
    // other error fails at once.
    if (!stream_ && error == EINVAL) {
        const int rate = audio.PreferredSampleRate(devices);
        if (rate > 0 && rate != kVoiceRate) {
            int resamplerError = 0;
            // Speex resampler quality 3 on its 0 to 10 scale, one channel in each direction.
            captureResampler_ = speex_resampler_init(1, static_cast<spx_uint32_t>(rate), kVoiceRate,
                                                     3, &resamplerError);
            playoutResampler_ = speex_resampler_init(1, kVoiceRate, static_cast<spx_uint32_t>(rate),
                                                     3, &resamplerError);
            stream_ = OpenAudio(audio, devices, rate, &error);
        }
    }
    if (!stream_) {
        Log(TS_LOG_ERRORS, "channel %d: cannot open the audio device: error %d", id_, error);
        // Undoes what this call set up, so a failed start leaves running_ false and Start can be
        // tried again.
        send_.reset();
        rtpSocket_.reset();
        rtcpSocket_.reset();
        if (captureResampler_ != nullptr) {
            speex_resampler_destroy(captureResampler_);
            speex_resampler_destroy(playoutResampler_);
            captureResampler_ = playoutResampler_ = nullptr;
        }
        return TS_ERR_AUDIO;
    }
    running_ = true;
    // Two threads, one per socket, each blocking at most 200 ms per receive.
    rtpThread_ = std::thread([this] { ReceiveLoop(false); });
    rtcpThread_ = std::thread([this] { ReceiveLoop(true); });
    Log(TS_LOG_INFO, "channel %d: %s from port %u to %s", id_, codec->Description().name.c_str(),
        transport.localPort, remote->ToString().c_str());
    return TS_OK;
}

void Channel::Stop() {
    if (!running_) {
        return;
    }
    // The order matters. The device stream closes first, so no tick uses send_ or the sockets.
    // Then the BYE goes out, and shutting the sockets down wakes the receive threads so they can
    // be joined before the sockets are destroyed.
    stopping_ = true;
    stream_.reset();  // no device callbacks from here on
    send_.reset();
    // The far end learns that the stream ends.
    std::array<std::uint8_t, 64> bye{};
    const std::size_t length = WriteBye(ssrc_, bye);
    SendPacket(TS_PACKET_RTCP, std::span(bye.data(), length));
    rtpSocket_->Shutdown();
    rtcpSocket_->Shutdown();
    rtpThread_.join();
    rtcpThread_.join();
    rtpSocket_.reset();
    rtcpSocket_.reset();
    if (captureResampler_ != nullptr) {
        speex_resampler_destroy(captureResampler_);
        speex_resampler_destroy(playoutResampler_);
        captureResampler_ = playoutResampler_ = nullptr;
    }
    deviceCapture_.clear();
    devicePlayout_.clear();
    {
        std::lock_guard lock(configMutex_);
        events_.clear();
        eventsWaiting_ = false;
    }
    // receive_ is kept, so Stats still report the last call's reception until the next Start
    // replaces it.
    arsPacketSamples_ = 0;
    running_ = false;
}

int Channel::PushEvent(char key, int durationMs) {
    const std::optional<std::uint8_t> event = EventOfKey(key);
    // Durations run from 1 to 8000 ms; at 8 kHz, 100 ms becomes 800 samples.
    if (!event || durationMs <= 0 || durationMs > 8000) {
        return TS_ERR_ARGUMENT;
    }
    std::lock_guard lock(configMutex_);
    events_.push_back(
        PendingEvent{*event, static_cast<std::uint32_t>(durationMs * kVoiceRate / 1000)});
    eventsWaiting_ = true;
    return TS_OK;
}

ChannelStats Channel::Stats() const {
    // The two locks are taken one after the other, never together.
    ChannelStats stats;
    {
        std::lock_guard lock(statsMutex_);
        stats = stats_;
    }
    std::lock_guard lock(configMutex_);
    if (receive_) {
        stats.received = receive_->Stats();
    }
    stats.codecName = codec_ != nullptr ? codec_->Description().name : "";
    stats.packetSamples = packetSamples_;
    return stats;
}

std::unique_ptr<platform::audio::AudioStream> Channel::OpenAudio(
    platform::audio::AudioSystem& audio, const platform::audio::StreamConfig& devices, int rate,
    int* error) {
    platform::audio::StreamConfig config = devices;
    config.sampleRate = rate;
    // Blocks of 20 ms: 160 frames at 8 kHz, 960 at 48 kHz.
    config.blockFrames = rate / 50;
    return audio.OpenStream(
        config,
        [this](std::span<const std::int16_t> input, std::span<std::int16_t> output) {
            OnAudioBlock(input, output);
        },
        error);
}

void Channel::OnAudioBlock(std::span<const std::int16_t> input, std::span<std::int16_t> output) {
    // Microphone: to 8 kHz.
    std::span<const std::int16_t> microphone = input;
    if (captureResampler_ != nullptr) {
        // Leaves room beyond the input length for whatever the resampler produces; outLength then
        // says how many samples it wrote.
        deviceCapture_.resize(input.size() * kVoiceRate / 8000 + input.size() + 16);
        spx_uint32_t inLength = static_cast<spx_uint32_t>(input.size());
        spx_uint32_t outLength = static_cast<spx_uint32_t>(deviceCapture_.size());
        speex_resampler_process_int(captureResampler_, 0, input.data(), &inLength,
                                    deviceCapture_.data(), &outLength);
        microphone = std::span(deviceCapture_.data(), outLength);
    }
    // Every tick the block completes runs now; its playout joins what waits for the device.
    while (!microphone.empty()) {
        // Fills the tick buffer across block boundaries, and tickFill_ carries a partial tick into
        // the next callback. With 160-sample blocks at 8 kHz, each block runs two ticks.
        const std::size_t take = std::min(kTickSamples - tickFill_, microphone.size());
        std::copy_n(microphone.begin(), take,
                    tickMicrophone_.begin() + static_cast<std::ptrdiff_t>(tickFill_));
        microphone = microphone.subspan(take);
        tickFill_ += take;
        if (tickFill_ == kTickSamples) {
            tickFill_ = 0;
            // The tick writes its playout into a new tick-sized slot at the end of played_, behind
            // any samples still waiting for the device.
            const std::size_t at = played_.size();
            played_.resize(at + kTickSamples);
            Tick(*send_, tickMicrophone_, std::span(played_).subspan(at));
        }
    }
    // Speaker: the playout at the device's rate.
    std::vector<std::int16_t>* ready = &played_;
    if (playoutResampler_ != nullptr) {
        // Eight times a tick, enough room for one 80-sample tick raised to as much as 64 kHz.
        std::array<std::int16_t, kTickSamples * 8> converted{};
        for (std::span<const std::int16_t> rest = played_; !rest.empty();) {
            const std::span<const std::int16_t> piece =
                rest.first(std::min(rest.size(), kTickSamples));
            spx_uint32_t inLength = static_cast<spx_uint32_t>(piece.size());
            spx_uint32_t outLength = converted.size();
            speex_resampler_process_int(playoutResampler_, 0, piece.data(), &inLength,
                                        converted.data(), &outLength);
            devicePlayout_.insert(devicePlayout_.end(), converted.begin(),
                                  converted.begin() + outLength);
            // Advances by what the resampler actually consumed, so samples it did not take are
            // offered again.
            rest = rest.subspan(inLength);
        }
        // With resampling, all of played_ has moved into devicePlayout_, which is what the device
        // reads.
        played_.clear();
        ready = &devicePlayout_;
    }
    // Playout that does not fit this block stays queued for the next callback.
    const std::size_t take = std::min(ready->size(), output.size());
    std::copy_n(ready->begin(), take, output.begin());
    ready->erase(ready->begin(), ready->begin() + static_cast<std::ptrdiff_t>(take));
    if (take < output.size()) {
        std::fill(output.begin() + static_cast<std::ptrdiff_t>(take), output.end(), 0);
        std::lock_guard lock(statsMutex_);
        ++stats_.playoutUnderruns;
    }
}

void Channel::Tick(SendState& state, std::span<std::int16_t> microphone,
                   std::span<std::int16_t> played) {
    // Configuration is picked up only when its version has moved, so the lock is not taken on
    // ordinary ticks.
    if (configVersion_ != state.configVersion) {
        const CodecType* codec = nullptr;
        {
            std::lock_guard lock(configMutex_);
            codec = codec_;
            state.packetSamples = packetSamples_;
            state.configVersion = configVersion_;
        }
        // A new packet length alone keeps the encoder and the pending samples. Only a real codec
        // change rebuilds the encoder, drops unsent samples and retunes the receive path.
        if (codec != state.codec && codec != nullptr) {
            state.codec = codec;
            state.encoder = codec->MakeEncoder();
            state.pending.clear();
            state.marker = true;
            receive_->SetCodec(codec);
        }
    }
    // haveDuplex makes the first tick configure the processor even while the version is still 0.
    if (!state.haveDuplex || settings_.DuplexVersion() != state.duplexVersion) {
        state.duplexVersion = settings_.DuplexVersion();
        state.duplex = settings_.Duplex();
        state.processor.Configure(state.duplex);
        state.haveDuplex = true;
    }
    const bool limit = state.duplex.limiter != 0;

    // Playout of this tick.
    receive_->Playout(played);
    ApplyGain(played, settings_.speakerGain, limit);

    // The processor's frame is the tick: the microphone is processed in place, then sent.
    static_assert(VoiceProcessor::FrameSamples() == kTickSamples);
    // The processor takes this tick's playout along with the microphone, which is why playout is
    // produced first.
    state.processor.Process(microphone, played);
    SendMicrophone(state, microphone);
    // RTP time moves on every tick, whether or not anything was sent, so gaps from muting or
    // packetising keep their true length.
    state.tickTimestamp += state.codec->Description().Ticks(kTickSamples);

    ++state.ticks;
    if (state.ticks >= state.nextReportTick) {
        if (state.duplex.rtcpReports != 0) {
            SendReport(state);
        }
        // RFC 3550: the interval varies between half and one and a half times the nominal.
        std::uniform_int_distribution<int> spread(50, 150);
        // With the default 5 s interval, the next report comes 250 to 750 ticks later, that is 2.5
        // to 7.5 s.
        state.nextReportTick =
            state.ticks +
            static_cast<std::uint64_t>(transport_.rtcpIntervalSeconds * spread(state.random));
    }
}

// One tick of the processed microphone, state.tickTimestamp its RTP time.
void Channel::SendMicrophone(SendState& state, std::span<std::int16_t> microphone) {
    // micMuted is read once, so the zeroing and the send decision agree for this tick.
    const bool muted = settings_.micMuted;
    if (muted) {
        std::fill(microphone.begin(), microphone.end(), 0);
    } else {
        ApplyGain(microphone, settings_.micGain, state.duplex.limiter != 0);
    }
    // A key event in progress takes the tick's place; voice resumes only after the event ends.
    if (!SendEvents(state)) {
        if (muted && state.duplex.sendWhileMuted == 0) {
            // Muted without sending: unsent samples are dropped, and the next voice packet carries
            // the marker.
            state.pending.clear();
            state.marker = true;
        } else {
            SendVoice(state, microphone);
        }
    }
}

void Channel::SendVoice(SendState& state, std::span<const std::int16_t> microphone) {
    if (!state.encoder) {
        return;
    }
    const CodecDescription& description = state.codec->Description();
    // pendingTimestamp is set only when a packet starts, so it stays the RTP time of the first
    // queued sample.
    if (state.pending.empty()) {
        state.pendingTimestamp = state.tickTimestamp;
    }
    state.pending.insert(state.pending.end(), microphone.begin(), microphone.end());
    // arsPacketSamples_ is changed by the RTCP thread in OnReport and read once here.
    const int adapted = arsPacketSamples_;
    const int configured =
        state.packetSamples > 0 ? state.packetSamples : description.defaultPacketSamples;
    // An adapted length wins over the configured one, which wins over the codec default. With 240
    // samples and 80-sample ticks, a packet goes out every third tick.
    const auto target = static_cast<std::size_t>(adapted > 0 ? adapted : configured);
    if (state.pending.size() < target) {
        return;
    }
    state.payload.clear();
    // Only the first target samples are encoded; any excess stays for the next packet.
    if (!state.encoder->Encode(std::span(state.pending.data(), target), state.payload)) {
        Log(TS_LOG_WARNINGS, "channel %d: encoding failed", id_);
    } else {
        RtpHeader header;
        header.marker = state.marker;
        header.payloadType = static_cast<std::uint8_t>(description.payloadType);
        header.sequence = state.sequence++;
        header.timestamp = state.pendingTimestamp;
        header.ssrc = ssrc_;
        const std::size_t length = WriteRtp(header, state.payload, state.packet);
        if (length > 0) {
            SendPacket(TS_PACKET_RTP, std::span(state.packet.data(), length));
            ++state.packetCount;
            state.octetCount += static_cast<std::uint32_t>(state.payload.size());
            state.marker = false;
        }
    }
    // The samples are consumed and the timestamp advanced even when encoding or framing fails, so
    // later packets keep their correct RTP times.
    state.pending.erase(state.pending.begin(),
                        state.pending.begin() + static_cast<std::ptrdiff_t>(target));
    state.pendingTimestamp += description.Ticks(target);
}

bool Channel::SendEvents(SendState& state) {
    const CodecDescription& description = state.codec->Description();
    if (!state.event) {
        if (!eventsWaiting_) {  // most ticks: no lock taken
            return false;
        }
        std::lock_guard lock(configMutex_);
        if (events_.empty()) {
            return false;
        }
        state.event = events_.front();
        events_.pop_front();
        eventsWaiting_ = !events_.empty();
        // The event's RTP timestamp is fixed at its first tick and repeated in every packet of the
        // event.
        state.eventTimestamp = state.tickTimestamp;
        state.eventElapsed = 0;
        state.eventEndsSent = 0;
        state.pending.clear();  // the key replaces the voice of its time
    }
    state.eventElapsed += kTickSamples;
    const bool first = state.eventElapsed == kTickSamples;
    // For an 800-sample (100 ms) key, packets go at 80 samples (marker set), 160, 320, 480 and
    // 640. Ended packets then go at 800, 880 and 960, all three carrying the duration of 800
    // samples in RTP time.
    const bool ended = state.eventElapsed >= state.event->durationSamples;
    if (!ended || state.eventEndsSent == 0) {
        // Capped at 0xFFFF because eventFinalDuration holds 16 bits.
        state.eventFinalDuration = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(description.Ticks(state.eventElapsed), 0xFFFF));
    }
    if (ended || first || state.eventElapsed % kEventUpdateSamples == 0) {
        TelephoneEvent event;
        event.event = state.event->event;
        event.end = ended;
        event.duration = state.eventFinalDuration;
        const auto payload = WriteTelephoneEvent(event);
        RtpHeader header;
        header.marker = first;
        header.payloadType = kTelephoneEventPayloadType;
        header.sequence = state.sequence++;
        header.timestamp = state.eventTimestamp;
        header.ssrc = ssrc_;
        const std::size_t length = WriteRtp(header, payload, state.packet);
        SendPacket(TS_PACKET_RTP, std::span(state.packet.data(), length));
        // Event packets count toward the sender-report totals just as voice packets do.
        ++state.packetCount;
        state.octetCount += static_cast<std::uint32_t>(payload.size());
        if (first) {
            std::lock_guard lock(statsMutex_);
            ++stats_.eventsSent;
        }
    }
    // After the third end packet the event is done. The next event, or voice, starts on the
    // following tick, and voice starts with the marker set.
    if (ended && ++state.eventEndsSent >= kEventEndRepeats) {
        state.event.reset();
        state.marker = true;
    }
    return true;
}

void Channel::SendReport(SendState& state) {
    SenderInfo sender;
    sender.ntpTime = NtpNow();
    // The report pairs the current NTP time with the RTP time of this tick's first sample.
    sender.rtpTimestamp = state.tickTimestamp;
    sender.packetCount = state.packetCount;
    sender.octetCount = state.octetCount;
    char cname[32];
    // The CNAME is derived from the SSRC: ssrc 0x1a2b3c4d gives "dialer-1a2b3c4d".
    std::snprintf(cname, sizeof cname, "dialer-%08x", ssrc_);
    std::array<std::uint8_t, 256> report{};
    const std::size_t length =
        WriteSenderReport(ssrc_, sender, receive_->MakeReport(Clock::now()), cname, report);
    if (length > 0) {
        SendPacket(TS_PACKET_RTCP, std::span(report.data(), length));
    }
}

void Channel::SendPacket(int kind, std::span<const std::uint8_t> packet) {
    // The transform writes into sendBuffer_, which has kTransformRoom bytes beyond the largest
    // packet. If the call fails, returns no bytes or claims more than the buffer holds, the packet
    // is dropped and counted as rejected.
    const std::span<std::uint8_t> transformed(sendBuffer_);
    std::span<const std::uint8_t> wire = packet;
    if (transport_.sendTransform != nullptr) {
        int length = 0;
        if (transport_.sendTransform(transport_.context, id_, kind, packet.data(),
                                     static_cast<int>(packet.size()), transformed.data(),
                                     static_cast<int>(transformed.size()), &length) == 0 ||
            length <= 0 || static_cast<std::size_t>(length) > transformed.size()) {
            std::lock_guard lock(statsMutex_);
            ++stats_.sendRejected;
            return;
        }
        wire = std::span(transformed.data(), static_cast<std::size_t>(length));
    }
    platform::UdpSocket& socket = kind == TS_PACKET_RTP ? *rtpSocket_ : *rtcpSocket_;
    const int error = socket.SendTo(wire, kind == TS_PACKET_RTP ? remoteRtp_ : remoteRtcp_);
    std::lock_guard lock(statsMutex_);
    // Only a send that reports no error counts toward rtpSent or rtcpSent.
    if (error == 0) {
        ++(kind == TS_PACKET_RTP ? stats_.rtpSent : stats_.rtcpSent);
    }
}

void Channel::ReceiveLoop(bool rtcp) {
    std::array<std::uint8_t, kMaxPacketBytes> buffer{};
    std::array<std::uint8_t, kMaxPacketBytes + kTransformRoom> transformed{};
    platform::UdpSocket& socket = rtcp ? *rtcpSocket_ : *rtpSocket_;
    const int kind = rtcp ? TS_PACKET_RTCP : TS_PACKET_RTP;
    while (!stopping_) {
        // The 200 ms timeout lets the loop notice stopping_ even when no packet arrives.
        const auto received = socket.ReceiveFrom(buffer, 200ms);
        // A packet arriving after Stop has begun is discarded.
        if (!received || stopping_) {
            continue;
        }
        std::span<const std::uint8_t> packet(buffer.data(), received->size);
        if (transport_.receiveTransform != nullptr) {
            int length = 0;
            if (transport_.receiveTransform(transport_.context, id_, kind, packet.data(),
                                            static_cast<int>(packet.size()), transformed.data(),
                                            static_cast<int>(transformed.size()), &length) == 0 ||
                length < 0 || static_cast<std::size_t>(length) > transformed.size()) {
                // A failed receive transform counts as a dropped packet; unlike the send side, a
                // zero-length result is passed on.
                receive_->CountDropped();
                continue;
            }
            packet = std::span(transformed.data(), static_cast<std::size_t>(length));
        }
        if (rtcp) {
            if (const auto summary = receive_->OnRtcp(packet, ssrc_, Clock::now())) {
                OnReport(*summary);
            }
        } else {
            receive_->OnRtp(packet, Clock::now());
        }
    }
}

void Channel::OnReport(const RtcpSummary& summary) {
    // A BYE from the far end is only recorded; the stream keeps running.
    if (summary.bye) {
        std::lock_guard lock(statsMutex_);
        stats_.remoteBye = true;
    }
    if (!summary.reportAboutUs) {
        return;
    }
    const ReportBlock& block = *summary.reportAboutUs;
    // A zero lastSenderReport means the far end has had no sender report from us, so no round trip
    // is computed.
    if (block.lastSenderReport != 0) {
        const std::uint32_t now = MiddleNtp(NtpNow());
        // Now, minus the echoed report time, minus the far end's holding delay, all in 1/65536 s.
        // Results of 10 s or more, including a negative result that wrapped, are ignored. For
        // example, 3277 units is about 50 ms.
        const std::uint32_t roundTrip =
            now - block.lastSenderReport - block.delaySinceLastSenderReport;
        if (roundTrip < 65536U * 10) {
            std::lock_guard lock(statsMutex_);
            stats_.roundTripMs = roundTrip * 1000.0 / 65536.0;
        }
    }
    // Adaptive rate switching: longer packets while the far end loses many.
    std::lock_guard lock(configMutex_);
    if (ars_.enabled == 0 || codec_ == nullptr) {
        return;
    }
    const CodecDescription& description = codec_->Description();
    // fractionLost is out of 256, so 64 means 25 percent.
    const int lossPercent = block.fractionLost * 100 / 256;
    const int configured = packetSamples_ > 0 ? packetSamples_ : description.defaultPacketSamples;
    if (lossPercent > ars_.lossPercent) {
        const int current = arsPacketSamples_ > 0 ? arsPacketSamples_.load() : configured;
        const int ceiling = std::min(ars_.maxPacketSamples, description.maxPacketSamples);
        // Doubles the length up to the smaller ceiling and rounds down to whole frames. From 160
        // with 80-sample frames and a ceiling of 480, it becomes 320. A ceiling of 200 gives 160
        // again, so nothing changes.
        const int longer =
            std::min(current * 2, ceiling) / description.frameSamples * description.frameSamples;
        if (longer > current) {
            arsPacketSamples_ = longer;
            Log(TS_LOG_INFO, "channel %d: %d%% lost, packets of %d samples", id_, lossPercent,
                longer);
        }
        lowLossReports_ = 0;
    } else if (lossPercent == 0 && arsPacketSamples_ > 0 && ++lowLossReports_ >= 2) {
        // Goes back to the configured length after two zero-loss reports. Only a report above the
        // threshold resets the count, so reports with some loss below the threshold neither count
        // nor reset it.
        arsPacketSamples_ = 0;
    }
}

}  // namespace dialer::mediaengine
