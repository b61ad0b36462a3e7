/*
 * Holds the state behind the C API, checks each argument, and hands channel work to the single
 * Channel. Init opens the audio system (from the provider, or else from the environment) and
 * builds the built-in codec types. Exit drops the channel, then the audio system and the codecs,
 * after which Init may run again. Channel operations take the mutex, look the channel up by id,
 * and answer TS_ERR_STATE when it is absent or the engine is not initialised. Codec indices come
 * from a list rebuilt on every query: available built-ins first, then the channel's registered
 * codecs.
 */
#include "Engine.h"

#include <cstring>

#include "Log.h"

namespace dialer::mediaengine {

namespace {

// SetSpeakerGain and SetMicGain accept gains from 0 up to this value inclusive and reject anything
// outside that range.
constexpr int kMaxGain = 0xFFFF;

}  // namespace

// Nothing is opened here; the provider is only called by Init.
Engine::Engine(AudioProvider audio) : provider_(std::move(audio)) {}

// Exit resets the channel before the audio system, so a running channel stops before the backend
// it was started on is released.
Engine::~Engine() {
    Exit();
}

int Engine::Init() {
    std::lock_guard lock(mutex_);
    // A second Init is a no-op: it neither reopens audio nor rebuilds the codecs.
    if (initialised_) {
        return TS_OK;
    }
    audio_ = provider_ ? provider_()
                       : std::shared_ptr(platform::audio::OpenAudioSystemFromEnvironment());
    // On failure initialised_ stays false, so every state-checked call keeps answering
    // TS_ERR_STATE.
    if (!audio_) {
        return TS_ERR_AUDIO;
    }
    builtins_ = BuiltinCodecs();
    // Device choices are cleared on every Init, so they must be set again after an Exit and Init.
    inputDevice_.reset();
    outputDevice_.reset();
    initialised_ = true;
    Log(TS_LOG_INFO, "started with the %.*s audio backend",
        static_cast<int>(audio_->BackendName().size()), audio_->BackendName().data());
    return TS_OK;
}

// This takes no lock and does not need Init; the level is process-wide, not per engine.
int Engine::SetLogLevel(int level) {
    if (level < TS_LOG_ERRORS || level > TS_LOG_DEBUG) {
        return TS_ERR_ARGUMENT;
    }
    LogLevel() = level;
    return TS_OK;
}

// This may be called repeatedly and needs no Init. settings_ and nextChannelId_ survive it, so
// channel ids keep rising across Init and Exit.
int Engine::Exit() {
    std::lock_guard lock(mutex_);
    channel_.reset();  // stops it
    audio_.reset();
    builtins_.clear();
    initialised_ = false;
    return TS_OK;
}

int Engine::SetInputDevice(const char* name) {
    std::lock_guard lock(mutex_);
    if (!initialised_) {
        return TS_ERR_STATE;
    }
    if (name == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    // Only the index is kept. It takes effect at the next StartChannel and does not change a
    // channel that is already running.
    const auto device = platform::audio::FindDevice(audio_->Devices(), name, true);
    if (!device) {
        return TS_ERR_UNKNOWN;
    }
    inputDevice_ = device->index;
    return TS_OK;
}

int Engine::SetOutputDevice(const char* name) {
    std::lock_guard lock(mutex_);
    if (!initialised_) {
        return TS_ERR_STATE;
    }
    if (name == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    const auto device = platform::audio::FindDevice(audio_->Devices(), name, false);
    if (!device) {
        return TS_ERR_UNKNOWN;
    }
    outputDevice_ = device->index;
    return TS_OK;
}

// The caller must hold mutex_. An id that does not match the one channel returns null, as does any
// id before Init or after Exit.
Channel* Engine::FindChannel(int channel) const {
    return initialised_ && channel_ && channel_->Id() == channel ? channel_.get() : nullptr;
}

int Engine::CreateChannel(int* channel) {
    std::lock_guard lock(mutex_);
    if (channel == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    if (!initialised_ || channel_) {
        return TS_ERR_STATE;  // one channel at a time
    }
    // Ids start at 1 and are never reused, even after DeleteChannel.
    channel_ = std::make_unique<Channel>(nextChannelId_++, settings_);
    // The channel starts with the first built-in codec, whether or not that codec reports itself
    // available.
    channel_->SetCodec(builtins_.front().get());
    *channel = channel_->Id();
    return TS_OK;
}

int Engine::DeleteChannel(int channel) {
    std::lock_guard lock(mutex_);
    if (FindChannel(channel) == nullptr) {
        return TS_ERR_STATE;
    }
    channel_.reset();
    return TS_OK;
}

int Engine::RegisterCodec(int channel, const TSVoiceCodecTable* table, unsigned char context) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    if (table == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    TSVoiceCodecInfo info{};
    // The codec describes itself through its own callback, given the same context byte it will be
    // registered with. A nonzero answer or a missing name rejects it.
    if (table->describeCodec == nullptr || table->describeCodec(context, &info) != 0 ||
        info.name == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    for (const auto& builtin : builtins_) {
        // Names are compared by content against every built-in, including ones that are not
        // available. Clashes among registered codecs are left to the channel.
        if (builtin->Description().name == info.name) {
            return TS_ERR_ARGUMENT;  // the engine's own codecs cannot be replaced
        }
    }
    return target->RegisterCodec(*table, context);
}

// Unavailable built-ins are skipped, so indices depend on availability. For example, with three
// built-ins of which the second is unavailable, and two registered codecs, index 1 is the third
// built-in and indices 2 and 3 are the registered ones.
std::vector<const CodecType*> Engine::ListedCodecs() const {
    std::vector<const CodecType*> listed;
    for (const auto& builtin : builtins_) {
        if (builtin->Available()) {
            listed.push_back(builtin.get());
        }
    }
    if (channel_) {
        for (const auto& registered : channel_->RegisteredCodecs()) {
            listed.push_back(registered.get());
        }
    }
    return listed;
}

const CodecType* Engine::CodecAt(int index) const {
    const std::vector<const CodecType*> listed = ListedCodecs();
    return index >= 0 && static_cast<std::size_t>(index) < listed.size()
               ? listed[static_cast<std::size_t>(index)]
               : nullptr;
}

const CodecType* Engine::CodecNamed(const char* name) const {
    // The list is rebuilt for each index. The first name match wins, so built-ins come before
    // registered codecs; null is returned once the indices run out.
    for (int index = 0;; ++index) {
        const CodecType* codec = CodecAt(index);
        if (codec == nullptr || codec->Description().name == name) {
            return codec;
        }
    }
}

int Engine::GetCodecsCount(int* count) {
    std::lock_guard lock(mutex_);
    if (count == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    if (!initialised_) {
        return TS_ERR_STATE;
    }
    *count = static_cast<int>(ListedCodecs().size());
    return TS_OK;
}

int Engine::GetCodecParams(int index, TSVoiceCodecParams* params) {
    std::lock_guard lock(mutex_);
    // Argument errors are reported before the state check, so a bad struct gives TS_ERR_ARGUMENT
    // even before Init.
    if (params == nullptr || params->version != TS_CODEC_PARAMS_VERSION) {
        return TS_ERR_ARGUMENT;
    }
    if (!initialised_) {
        return TS_ERR_STATE;
    }
    const CodecType* codec = CodecAt(index);
    if (codec == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    const CodecDescription& description = codec->Description();
    *params = TSVoiceCodecParams{};
    params->version = TS_CODEC_PARAMS_VERSION;
    // The pointer refers to the codec type's own string. It stays valid only while that type
    // lives: until Exit for built-ins, and while the channel holds it for registered codecs.
    params->name = description.name.c_str();
    params->payloadType = description.payloadType;
    params->clockRate = description.clockRate;
    params->frameSamples = description.frameSamples;
    params->packetSamples = description.defaultPacketSamples;
    params->bitRate = description.bitRate;
    params->channels = 1;
    return TS_OK;
}

int Engine::SetEncoderParams(int channel, const TSVoiceEncoderParams* params) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    if (params == nullptr ||
        (params->flags & ~(TS_ENCODER_CODEC | TS_ENCODER_PACKET | TS_ENCODER_OPTIONS)) != 0) {
        return TS_ERR_ARGUMENT;
    }
    // With TS_ENCODER_OPTIONS set, the only accepted values are vad 0 and a rate equal to
    // kVoiceRate in kHz.
    if ((params->flags & TS_ENCODER_OPTIONS) != 0 &&
        (params->vad != 0 || params->sampleRateKhz != kVoiceRate / 1000)) {
        return TS_ERR_ARGUMENT;  // no silence suppression; voice runs at 8 kHz
    }
    if ((params->flags & TS_ENCODER_CODEC) != 0) {
        if (params->codecName == nullptr) {
            return TS_ERR_ARGUMENT;
        }
        const CodecType* codec = CodecNamed(params->codecName);
        // A codec that cannot be prepared is never set, and the channel keeps its current codec.
        if (codec == nullptr || !codec->Prepare()) {
            return TS_ERR_UNKNOWN;
        }
        target->SetCodec(codec);
    }
    // The codec change above is already applied when this runs, so a rejected packet size still
    // leaves the new codec in place.
    if ((params->flags & TS_ENCODER_PACKET) != 0) {
        return target->SetPacketSamples(params->packetSamples);
    }
    return TS_OK;
}

int Engine::GetArsParams(int channel, TSVoiceArsParams* params) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    if (params == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    *params = target->Ars();
    return TS_OK;
}

int Engine::SetArsParams(int channel, const TSVoiceArsParams* params) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    // The loss share must lie between 0 and 100, and the packet limit must be at least one tick of
    // samples.
    if (params == nullptr || params->lossPercent < 0 || params->lossPercent > 100 ||
        params->maxPacketSamples < static_cast<int>(kTickSamples)) {
        return TS_ERR_ARGUMENT;
    }
    target->SetArs(*params);
    return TS_OK;
}

int Engine::SetRealDuplexParams(const TSVoiceDuplexParams* params) {
    // The null check comes before the lock. The record is engine-wide and needs no channel, only
    // Init.
    if (params == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    std::lock_guard lock(mutex_);
    if (!initialised_) {
        return TS_ERR_STATE;
    }
    settings_.SetDuplex(*params);
    return TS_OK;
}

int Engine::GetRealDuplexParams(TSVoiceDuplexParams* params) {
    if (params == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    std::lock_guard lock(mutex_);
    if (!initialised_) {
        return TS_ERR_STATE;
    }
    *params = settings_.Duplex();
    return TS_OK;
}

int Engine::StartChannel(int channel, const TSVoiceTransport* transport) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    if (transport == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    // Device choices that were never set are passed as empty optionals. audio_ is non-null here
    // because FindChannel only succeeds after a successful Init.
    platform::audio::StreamConfig devices;
    devices.inputDevice = inputDevice_;
    devices.outputDevice = outputDevice_;
    return target->Start(*transport, *audio_, devices);
}

int Engine::SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    if (settings == nullptr || settings->maxDelayMs < 0) {
        return TS_ERR_ARGUMENT;
    }
    target->SetDecodeSettings(*settings);
    return TS_OK;
}

int Engine::StopChannel(int channel) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return TS_ERR_STATE;
    }
    // The channel stays, keeping its id and codecs, until DeleteChannel or Exit.
    target->Stop();
    return TS_OK;
}

int Engine::SetSpeakerGain(int gain) {
    if (gain < 0 || gain > kMaxGain) {
        return TS_ERR_ARGUMENT;
    }
    // The gain and mute setters need no Init and take no lock.
    settings_.speakerGain = gain;
    return TS_OK;
}

int Engine::GetSpeakerGain(int* gain) {
    if (gain == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    *gain = settings_.speakerGain;
    return TS_OK;
}

int Engine::SetMicGain(int gain) {
    if (gain < 0 || gain > kMaxGain) {
        return TS_ERR_ARGUMENT;
    }
    settings_.micGain = gain;
    return TS_OK;
}

int Engine::GetMicGain(int* gain) {
    if (gain == nullptr) {
        return TS_ERR_ARGUMENT;
    }
    *gain = settings_.micGain;
    return TS_OK;
}

int Engine::SetMicMute(int mute) {
    // Any nonzero value mutes.
    settings_.micMuted = mute != 0;
    return TS_OK;
}

int Engine::PushDTMFEvent(int channel, char key, int durationMs) {
    std::lock_guard lock(mutex_);
    Channel* target = FindChannel(channel);
    // Events are refused unless the channel is running.
    if (target == nullptr || !target->Running()) {
        return TS_ERR_STATE;
    }
    return target->PushEvent(key, durationMs);
}

std::optional<ChannelStats> Engine::Stats(int channel) const {
    std::lock_guard lock(mutex_);
    const Channel* target = FindChannel(channel);
    if (target == nullptr) {
        return std::nullopt;
    }
    return target->Stats();
}

// Built on first use with no provider, so the environment picks the backend. It is destroyed at
// process exit, and its destructor runs Exit.
Engine& ProcessEngine() {
    static Engine engine;
    return engine;
}

}  // namespace dialer::mediaengine
