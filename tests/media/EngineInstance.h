/*
 * Adapts the VoiceEngine interface a media session calls onto a referenced Engine object. Each
 * override passes its arguments straight through and returns the engine's result unchanged, with
 * no checks or translation of its own. The only state it adds is lastMicMute, recorded on the way
 * through so a test can read what the session last asked for. The adapter neither creates nor
 * initialises the engine: Init and Exit reach it only when the session calls them.
 */
#pragma once

// A media session's engine that is an Engine object of the test's own (with its own audio
// backend), so that two sessions can talk in one process. The operations hand over to the
// engine exactly as the C API does for the process engine.

#include "Engine.h"
#include "media/VoiceEngine.h"

namespace dialer::media {

class EngineInstance final : public VoiceEngine {
public:
    // Holds a reference, so the Engine must outlive this object.
    explicit EngineInstance(mediaengine::Engine& engine) : engine_(engine) {}
    int Init() override { return engine_.Init(); }
    int SetLogLevel(int level) override { return engine_.SetLogLevel(level); }
    int Exit() override { return engine_.Exit(); }
    int SetInputDevice(const char* name) override { return engine_.SetInputDevice(name); }
    int SetOutputDevice(const char* name) override { return engine_.SetOutputDevice(name); }
    int CreateChannel(int* channel) override { return engine_.CreateChannel(channel); }
    int DeleteChannel(int channel) override { return engine_.DeleteChannel(channel); }
    int RegisterCodec(int channel, const TSVoiceCodecTable* table, unsigned char context) override {
        return engine_.RegisterCodec(channel, table, context);
    }
    int GetCodecsCount(int* count) override { return engine_.GetCodecsCount(count); }
    int GetCodecParams(int index, TSVoiceCodecParams* params) override {
        return engine_.GetCodecParams(index, params);
    }
    int SetEncoderParams(int channel, const TSVoiceEncoderParams* params) override {
        return engine_.SetEncoderParams(channel, params);
    }
    int GetArsParams(int channel, TSVoiceArsParams* params) override {
        return engine_.GetArsParams(channel, params);
    }
    int SetArsParams(int channel, const TSVoiceArsParams* params) override {
        return engine_.SetArsParams(channel, params);
    }
    int SetRealDuplexParams(const TSVoiceDuplexParams* params) override {
        return engine_.SetRealDuplexParams(params);
    }
    int GetRealDuplexParams(TSVoiceDuplexParams* params) override {
        return engine_.GetRealDuplexParams(params);
    }
    int StartChannel(int channel, const TSVoiceTransport* transport) override {
        return engine_.StartChannel(channel, transport);
    }
    int SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings) override {
        return engine_.SetDecodeSettings(channel, settings);
    }
    int StopChannel(int channel) override { return engine_.StopChannel(channel); }
    int SetSpeakerGain(int gain) override { return engine_.SetSpeakerGain(gain); }
    int GetSpeakerGain(int* gain) override { return engine_.GetSpeakerGain(gain); }
    int SetMicGain(int gain) override { return engine_.SetMicGain(gain); }
    int GetMicGain(int* gain) override { return engine_.GetMicGain(gain); }
    int SetMicMute(int mute) override {
        // Stored before forwarding, so the requested value is kept even when the engine returns an
        // error.
        lastMicMute = mute;
        return engine_.SetMicMute(mute);
    }
    int PushDTMFEvent(int channel, char key, int durationMs) override {
        return engine_.PushDTMFEvent(channel, key, durationMs);
    }

    // Read directly by tests; -1 tells "never called" apart from a call with 0.
    int lastMicMute = -1;  // the last SetMicMute value, -1 before any

private:
    // Not owned; no copy of the engine is made.
    mediaengine::Engine& engine_;
};

}  // namespace dialer::media
