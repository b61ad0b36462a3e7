#pragma once

// The engine behind the C API: the codec list, the audio devices, the engine-wide levels
// and duplex record, and the one voice channel. Every operation answers a TS_* result.
// The C API drives one process-wide Engine; tests and tools may run several, each with its
// own audio backend.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Channel.h"
#include "Codec.h"
#include "mediaengine/MediaEngine.h"
#include "platform/audio/AudioSystem.h"

namespace dialer::mediaengine {

class Engine {
public:
    // Gives the audio backend at Init.
    using AudioProvider = std::function<std::shared_ptr<platform::audio::AudioSystem>()>;

    // Without a provider the environment chooses the backend (platform/audio).
    explicit Engine(AudioProvider audio = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    int Init();
    int SetLogLevel(int level);
    int Exit();

    int SetInputDevice(const char* name);
    int SetOutputDevice(const char* name);

    int CreateChannel(int* channel);
    int DeleteChannel(int channel);
    int RegisterCodec(int channel, const TSVoiceCodecTable* table, unsigned char context);
    int GetCodecsCount(int* count);
    int GetCodecParams(int index, TSVoiceCodecParams* params);
    int SetEncoderParams(int channel, const TSVoiceEncoderParams* params);
    int GetArsParams(int channel, TSVoiceArsParams* params);
    int SetArsParams(int channel, const TSVoiceArsParams* params);
    int SetRealDuplexParams(const TSVoiceDuplexParams* params);
    int GetRealDuplexParams(TSVoiceDuplexParams* params);
    int StartChannel(int channel, const TSVoiceTransport* transport);
    int SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings);
    int StopChannel(int channel);

    int SetSpeakerGain(int gain);
    int GetSpeakerGain(int* gain);
    int SetMicGain(int gain);
    int GetMicGain(int* gain);
    int SetMicMute(int mute);

    int PushDTMFEvent(int channel, char key, int durationMs);

    // For tests and tools: what the channel has done so far.
    std::optional<ChannelStats> Stats(int channel) const;

private:
    Channel* FindChannel(int channel) const;
    // The codecs the engine offers, in index order: the usable built-ins, then the
    // channel's registered ones.
    std::vector<const CodecType*> ListedCodecs() const;
    const CodecType* CodecAt(int index) const;
    const CodecType* CodecNamed(const char* name) const;

    AudioProvider provider_;
    mutable std::recursive_mutex mutex_;
    bool initialised_ = false;
    std::shared_ptr<platform::audio::AudioSystem> audio_;
    std::vector<std::unique_ptr<CodecType>> builtins_;
    EngineSettings settings_;
    std::optional<int> inputDevice_;
    std::optional<int> outputDevice_;
    std::unique_ptr<Channel> channel_;
    int nextChannelId_ = 1;
};

// The process-wide engine of the C API.
Engine& ProcessEngine();

}  // namespace dialer::mediaengine
