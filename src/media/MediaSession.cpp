/*
 * Drives the voice engine for the dialer's calls. Start and Stop bracket the engine's use.
 * OpenChannel creates the single engine channel kept in channel_, registers both L16 contexts,
 * picks the RTP port and records the call key in registry_. StartMedia then chooses the named
 * codec, fills the transport with the packet transform callbacks and starts the channel. Several
 * per-call methods act only while kCurrentKey is registered. Closing the shared channel clears
 * channel_.created, so the next OpenChannel makes a new one.
 */
#include "media/MediaSession.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "media/L16Codec.h"
#include "platform/Paths.h"

namespace dialer::media {

namespace {

constexpr int kDigitDurationMs = 120;
constexpr char kLocalRelay[] = "127.0.0.1";
constexpr int kRtcpIntervalSeconds = 5;

// A function-local static, built once on first use and shared by both transform callbacks.
const PacketScrambler& Scrambler() {
    static const PacketScrambler scrambler;
    return scrambler;
}

// Checks the callback's arguments; the channel must be the session's.
bool Applies(void* context, int channel, int kind, const unsigned char* packet, int length,
             const unsigned char* output, int outputCapacity, const int* outputLength) {
    // context is what StartMedia stored in the transport, the address of channel_, so its current
    // channelId must match the engine's channel.
    const auto* self = static_cast<const EngineChannel*>(context);
    return self != nullptr && channel == self->channelId.load(std::memory_order_relaxed) &&
           (kind == TS_PACKET_RTP || kind == TS_PACKET_RTCP) && packet != nullptr && length >= 0 &&
           output != nullptr && outputCapacity >= 0 && outputLength != nullptr;
}

}  // namespace

// Returns 1 with *outputLength set once the packet is written to output; it returns 0 when Applies
// rejects the arguments or the scrambler gives no result.
int EngineChannel::SendTransform(void* context, int channel, int kind, const unsigned char* packet,
                                 int length, unsigned char* output, int outputCapacity,
                                 int* outputLength) {
    if (!Applies(context, channel, kind, packet, length, output, outputCapacity, outputLength)) {
        return 0;
    }
    const std::span<const std::uint8_t> in(packet, static_cast<std::size_t>(length));
    const std::span<std::uint8_t> out(output, static_cast<std::size_t>(outputCapacity));
    // RTP and RTCP packets use separate scrambler calls; ReceiveTransform mirrors this with the
    // unscramble calls.
    const auto result = kind == TS_PACKET_RTP ? Scrambler().ScrambleRtp(in, out)
                                              : Scrambler().ScrambleRtcp(in, out);
    if (!result) {
        return 0;
    }
    *outputLength = static_cast<int>(*result);
    return 1;
}

int EngineChannel::ReceiveTransform(void* context, int channel, int kind,
                                    const unsigned char* packet, int length, unsigned char* output,
                                    int outputCapacity, int* outputLength) {
    if (!Applies(context, channel, kind, packet, length, output, outputCapacity, outputLength)) {
        return 0;
    }
    const std::span<const std::uint8_t> in(packet, static_cast<std::size_t>(length));
    const std::span<std::uint8_t> out(output, static_cast<std::size_t>(outputCapacity));
    const auto result = kind == TS_PACKET_RTP ? Scrambler().UnscrambleRtp(in, out)
                                              : Scrambler().UnscrambleRtcp(in, out);
    if (!result) {
        return 0;
    }
    *outputLength = static_cast<int>(*result);
    return 1;
}

CallEntry* ChannelRegistry::Find(int key) {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

const CallEntry* ChannelRegistry::Find(int key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

void ChannelRegistry::Add(int key, int channelId) {
    // try_emplace leaves an existing entry untouched, so adding a key twice keeps the first
    // channel and its codecs.
    entries_.try_emplace(key, CallEntry{channelId, 0, {}});
}

bool ChannelRegistry::Remove(int key) {
    return entries_.erase(key) > 0;
}

void ChannelRegistry::AddCodec(CallEntry& entry, const TSVoiceCodecParams& codec) {
    // Names beginning with "isac" in any letter case go to the front; all others are appended in
    // arrival order.
    if (codec.name != nullptr && strncasecmp(codec.name, "isac", 4) == 0) {
        entry.codecs.insert(entry.codecs.begin(), codec);
    } else {
        entry.codecs.push_back(codec);
    }
}

TSVoiceDuplexParams MediaSession::DefaultDuplex() {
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

MediaSession::MediaSession(std::unique_ptr<VoiceEngine> engine, std::filesystem::path logFolder)
    : engine_(std::move(engine)),
      logFolder_(logFolder.empty() ? platform::DataFolder() : std::move(logFolder)) {}

MediaSession::~MediaSession() {
    // Stop runs only after a successful Start; SelectDevice can also clear initialised_.
    if (initialised_) {
        Stop();
    }
}

int MediaSession::SetPorts(std::uint16_t sipPort, std::uint16_t rtpLow, std::uint16_t lastPort) {
    sipPort_ = sipPort;
    rtpLow_ = rtpLow;
    // A nonzero last port becomes both the upper bound and the current port; 0 leaves the range
    // open at 0xFFFF.
    if (lastPort != 0) {
        rtpHigh_ = lastPort;
        currentRtpPort_ = lastPort;
    } else {
        rtpHigh_ = 0xFFFF;  // -1 in the 16-bit field
        currentRtpPort_ = 0;
    }
    return 0;
}

int MediaSession::Start() {
    try {
        engine_->Init();
        // A nonzero result here, or any exception from Init, leaves initialised_ false.
        if (engine_->SetLogLevel(0) != 0) {
            return -1;
        }
        initialised_ = true;
        return 0;
    } catch (...) {
        return -1;
    }
}

int MediaSession::Stop() {
    // Each registered entry's engine channel is stopped and deleted before the registry is emptied
    // and the engine exits.
    for (const auto& [key, entry] : registry_.Entries()) {
        CloseEngineChannel(entry);
    }
    registry_.Clear();
    const int result = engine_->Exit();
    initialised_ = false;
    return result == 0 ? 0 : -1;
}

int MediaSession::OpenChannel(int key, std::uint16_t& rtpPort) {
    if (!initialised_) {
        return -1;
    }
    // One engine channel serves every key: later opens reuse its id until it is closed.
    if (!channel_.created) {
        int id = 0;
        if (engine_->CreateChannel(&id) != 0) {
            return -1;
        }
        channel_.channelId = id;
        channel_.created = true;
        channel_.codecContextCount = 0;
    }
    const int id = channel_.channelId;
    // Both contexts are registered on every open; a success is recorded only while codecContexts
    // has room.
    for (const unsigned char context : {kL16Wideband, kL16Narrowband}) {
        if (engine_->RegisterCodec(id, &L16CodecTable(), context) == 0 &&
            channel_.codecContextCount < static_cast<int>(channel_.codecContexts.size())) {
            channel_.codecContexts[static_cast<std::size_t>(channel_.codecContextCount++)] =
                context;
        }
    }
    channel_.transport.dscp = 0;
    channel_.transport.reserved = 0;
    channel_.transport.rtcpIntervalSeconds = kRtcpIntervalSeconds;
    channel_.transport.transport = TS_TRANSPORT_UDP;
    const TSVoiceDuplexParams duplex = DefaultDuplex();
    engine_->SetRealDuplexParams(&duplex);

    // Ports at or above rtpHigh_, or below 2, fall back to rtpLow_ rounded up to even: a low of
    // 5001 gives 5002, 5000 stays 5000.
    if (rtpPort >= rtpHigh_ || rtpPort < 2) {
        rtpPort = static_cast<std::uint16_t>(rtpLow_ + rtpLow_ % 2);
    }
    channel_.transport.localPort = rtpPort;
    currentRtpPort_ = rtpPort;
    registry_.Add(key, id);
    return 0;
}

void MediaSession::CloseEngineChannel(const CallEntry& entry) {
    engine_->StopChannel(entry.channelId);
    engine_->DeleteChannel(entry.channelId);
    // Only the shared channel's bookkeeping is reset; other ids are just deleted in the engine.
    if (entry.channelId == channel_.channelId) {
        channel_.created = false;
        channel_.codecContextCount = 0;
    }
}

// The registry entry stays, so methods that look up the key still find it after the engine channel
// is gone.
int MediaSession::CloseChannelKeepEntry(int key) {
    const CallEntry* entry = registry_.Find(key);
    if (entry == nullptr) {
        return -1;
    }
    CloseEngineChannel(*entry);
    return 0;
}

int MediaSession::CloseChannel(int key) {
    const CallEntry* entry = registry_.Find(key);
    if (entry == nullptr) {
        return -1;
    }
    CloseEngineChannel(*entry);
    registry_.Remove(key);
    return 0;
}

bool MediaSession::CanRun(const std::string& codecName) {
    int count = 0;
    // When the count cannot be read, every codec name is reported as runnable.
    if (engine_->GetCodecsCount(&count) != TS_OK) {
        return true;
    }
    for (int index = 0; index < count; ++index) {
        TSVoiceCodecParams params{};
        params.version = TS_CODEC_PARAMS_VERSION;
        if (engine_->GetCodecParams(index, &params) == TS_OK && params.name != nullptr &&
            codecName == params.name) {
            return true;
        }
    }
    return false;
}

// 0 to 9 give digits, 10 gives '*', 11 gives '#', 12 to 15 give 'A' to 'D', 16 gives 'F', and
// other values pass through as characters.
char MediaSession::DigitKey(int value) {
    if (value >= 0 && value <= 9) {
        return static_cast<char>('0' + value);
    }
    switch (value) {
        case 10:
            return '*';
        case 11:
            return '#';
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<char>('A' + value - 12);
        case 16:
            return 'F';
        default:
            return static_cast<char>(value);
    }
}

int MediaSession::SendDigit(int key, int value) {
    const CallEntry* entry = registry_.Find(key);
    if (entry == nullptr) {
        return -1;
    }
    return engine_->PushDTMFEvent(entry->channelId, DigitKey(value), kDigitDurationMs);
}

int MediaSession::SetSpeakerLevel(int level) {
    // Levels are scaled by 256: level 3 sets gain 768, and a gain of 800 reads back as level 3.
    return engine_->SetSpeakerGain(level * 256);
}

int MediaSession::GetSpeakerLevel() {
    int gain = 0;
    engine_->GetSpeakerGain(&gain);
    return gain / 256;
}

int MediaSession::SetMicLevel(int level) {
    if (level == 0) {
        // The engine is muted even between calls, so that a microphone turned down to 0
        // stays silent when the next call starts.
        SetMute(true);
        engine_->SetMicMute(1);
        return 0;
    }
    // Unmuted whatever this session remembers: the engine is the process's, and a session
    // made since the level went to 0 (a new audio device) finds it muted.
    SetMute(false);
    engine_->SetMicMute(0);
    return engine_->SetMicGain(level * 256);
}

int MediaSession::GetMicLevel() {
    int gain = 0;
    engine_->GetMicGain(&gain);
    return gain / 256;
}

int MediaSession::ModifyDuplex(void (*change)(TSVoiceDuplexParams&, int), int value) {
    TSVoiceDuplexParams duplex{};
    // Read, change, write back: other duplex fields keep the engine's values, and a failed read
    // writes nothing.
    if (engine_->GetRealDuplexParams(&duplex) != 0) {
        return -1;
    }
    change(duplex, value);
    return engine_->SetRealDuplexParams(&duplex);
}

int MediaSession::SetEchoMode(int mode) {
    return ModifyDuplex(
        [](TSVoiceDuplexParams& duplex, int echoMode) {
            // Mode 0 turns off the canceller and residual echo, 1 keeps only the canceller, and 2
            // turns both on; other modes write the settings back unchanged.
            switch (echoMode) {
                case 0:
                    duplex.echoCanceller = 0;
                    duplex.residualEcho = 0;
                    break;
                case 1:
                    duplex.echoCanceller = 1;
                    duplex.residualEcho = 0;
                    break;
                case 2:
                    duplex.echoCanceller = 1;
                    duplex.residualEcho = 1;
                    break;
                default:
                    break;
            }
        },
        mode);
}

int MediaSession::SetDuplexSwitch5(bool on) {
    return ModifyDuplex(
        [](TSVoiceDuplexParams& duplex, int value) {
            duplex.sendWhileMuted = static_cast<unsigned char>(value);
        },
        on ? 1 : 0);
}

int MediaSession::SetDuplexSwitch4(bool on) {
    return ModifyDuplex([](TSVoiceDuplexParams& duplex,
                           int value) { duplex.rtcpReports = static_cast<unsigned char>(value); },
                        on ? 1 : 0);
}

int MediaSession::SetMute(bool on) {
    // Without a current call, the engine is not touched and 0 is returned.
    if (registry_.Find(kCurrentKey) == nullptr) {
        return 0;
    }
    engine_->SetMicMute(on ? 1 : 0);
    return 0;
}

void MediaSession::StartMedia(const std::string& remoteAddress, std::uint16_t remotePort,
                              const std::string& codecName) {
    CallEntry* entry = registry_.Find(kCurrentKey);
    if (entry == nullptr) {
        return;
    }
    const int channel = entry->channelId;
    // The engine's codec of that name; the encoder gets the name of the last one read.
    int count = 0;
    engine_->GetCodecsCount(&count);
    const char* lastName = nullptr;
    // The loop stops at the first exact name match; without one, lastName is the last name read,
    // which is null if no record was read.
    for (int index = 0; index < count; ++index) {
        TSVoiceCodecParams record{};
        record.version = TS_CODEC_PARAMS_VERSION;
        if (engine_->GetCodecParams(index, &record) != 0) {
            continue;
        }
        lastName = record.name;
        if (record.name != nullptr && codecName == record.name) {
            ChannelRegistry::AddCodec(*entry, record);
            break;
        }
    }
    TSVoiceEncoderParams encoder{};
    encoder.flags = TS_ENCODER_CODEC | TS_ENCODER_OPTIONS;
    encoder.codecName = lastName;
    encoder.vad = 0;
    // Narrowband sampling at 8 kHz, matching the packet size worked out below.
    encoder.sampleRateKhz = 8;
    engine_->SetEncoderParams(channel, &encoder);

    channel_.remoteAddress = remoteAddress;
    // The transport points into channel_'s own copy, so the address stays valid after the caller's
    // string is gone.
    channel_.transport.remoteAddress = channel_.remoteAddress.c_str();
    channel_.transport.remotePort = remotePort;
    if (vpnMode_) {
        // sizeof counts the terminating zero, so the relay address is copied as a complete C
        // string.
        std::memcpy(relayBuffer_.data(), kLocalRelay, sizeof kLocalRelay);
        channel_.transport.relayAddress = relayBuffer_.data();
    } else {
        channel_.transport.relayAddress = nullptr;
    }
    channel_.transport.sendTransform = &EngineChannel::SendTransform;
    channel_.transport.receiveTransform = &EngineChannel::ReceiveTransform;
    // The callbacks get &channel_ back as their context, which Applies checks against the engine's
    // channel id.
    channel_.transport.context = &channel_;

    TSVoiceArsParams ars{};
    engine_->GetArsParams(channel, &ars);
    ars.enabled = 0;
    engine_->SetArsParams(channel, &ars);

    // The encoder settings are applied again after the ARS change, before the channel starts.
    engine_->SetEncoderParams(channel, &encoder);
    if (engine_->StartChannel(channel, &channel_.transport) != 0) {
        // A failed start is only logged; the packet size and decode settings are still applied.
        WriteFailureLog(kCurrentKey);
    }
    TSVoiceEncoderParams packet{};
    packet.flags = TS_ENCODER_PACKET;
    // 8 samples per millisecond at 8 kHz: 20 ms gives 160 samples.
    packet.packetSamples = packetTimeMs_ * 8;
    engine_->SetEncoderParams(channel, &packet);
    const TSVoiceDecodeSettings decode{2000, 1, 1, {0, 0}};
    engine_->SetDecodeSettings(channel, &decode);
}

void MediaSession::WriteFailureLog(int key) const {
    std::error_code ignored;
    std::filesystem::create_directories(logFolder_, ignored);
    // "w+" truncates, so the file keeps only the latest failure; the error number written is
    // always 0.
    std::FILE* log = std::fopen((logFolder_ / "log.txt").c_str(), "w+");
    if (log == nullptr) {
        return;
    }
    std::fputs("StartSend call failed\n", log);
    std::fprintf(log, "Chanel Number -> %d , Error nmber ->%d\n", key, 0);
    std::fclose(log);
}

void MediaSession::StopMedia() {
    if (registry_.Find(kCurrentKey) != nullptr) {
        CloseChannel(kCurrentKey);
    }
}

int MediaSession::SelectDevice(const std::string& deviceName) {
    if (!initialised_) {
        return -1;
    }
    engine_->SetInputDevice(deviceName.c_str());
    if (engine_->SetOutputDevice(deviceName.c_str()) != 0) {
        // A failed output device leaves the session uninitialised, so OpenChannel and SelectDevice
        // refuse and the destructor skips Stop; a failed input device is ignored.
        initialised_ = false;
        return -1;
    }
    return 0;
}

void MediaSession::SendKey(int value) {
    if (registry_.Find(kCurrentKey) != nullptr) {
        SendDigit(kCurrentKey, value);
    }
}

void MediaSession::SetNextPort(std::uint16_t port, std::uint16_t lastPort) {
    currentRtpPort_ = port;
    // The next range starts two past the given port, keeping even ports: 5000 gives a low of 5002,
    // bounded by lastPort.
    rtpLow_ = static_cast<std::uint16_t>(port + 2);
    rtpHigh_ = lastPort;
}

}  // namespace dialer::media
