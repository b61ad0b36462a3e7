#include "media/VoiceEngine.h"

namespace dialer::media {

namespace {

class LibraryVoiceEngine final : public VoiceEngine {
public:
    int Init() override { return TS_Init(); }
    int SetLogLevel(int level) override { return TS_SetLogLevel(level); }
    int Exit() override { return TS_Exit(); }
    int SetInputDevice(const char* name) override { return TSVoice_SetInputDevice(name); }
    int SetOutputDevice(const char* name) override { return TSVoice_SetOutputDevice(name); }
    int CreateChannel(int* channel) override { return TSVoice_CreateChannel(channel); }
    int DeleteChannel(int channel) override { return TSVoice_DeleteChannel(channel); }
    int RegisterCodec(int channel, const TSVoiceCodecTable* table, unsigned char context) override {
        return TSVoice_RegisterCodec(channel, table, context);
    }
    int GetCodecsCount(int* count) override { return TSVoice_GetCodecsCount(count); }
    int GetCodecParams(int index, TSVoiceCodecParams* params) override {
        return TSVoice_GetCodecParams(index, params);
    }
    int SetEncoderParams(int channel, const TSVoiceEncoderParams* params) override {
        return TSVoice_SetEncoderParams(channel, params);
    }
    int GetArsParams(int channel, TSVoiceArsParams* params) override {
        return TSVoice_GetArsParams(channel, params);
    }
    int SetArsParams(int channel, const TSVoiceArsParams* params) override {
        return TSVoice_SetArsParams(channel, params);
    }
    int SetRealDuplexParams(const TSVoiceDuplexParams* params) override {
        return TSVoice_SetRealDuplexParams(params);
    }
    int GetRealDuplexParams(TSVoiceDuplexParams* params) override {
        return TSVoice_GetRealDuplexParams(params);
    }
    int StartChannel(int channel, const TSVoiceTransport* transport) override {
        return TSVoice_StartChannel(channel, transport);
    }
    int SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings) override {
        return TSVoice_SetDecodeSettings(channel, settings);
    }
    int StopChannel(int channel) override { return TSVoice_StopChannel(channel); }
    int SetSpeakerGain(int gain) override { return TSVoice_SetSpeakerGain(gain); }
    int GetSpeakerGain(int* gain) override { return TSVoice_GetSpeakerGain(gain); }
    int SetMicGain(int gain) override { return TSVoice_SetMicGain(gain); }
    int GetMicGain(int* gain) override { return TSVoice_GetMicGain(gain); }
    int SetMicMute(int mute) override { return TSVoice_SetMicMute(mute); }
    int PushDTMFEvent(int channel, char key, int durationMs) override {
        return TSVoice_PushDTMFEvent(channel, key, durationMs);
    }
};

}  // namespace

std::unique_ptr<VoiceEngine> MakeLibraryVoiceEngine() {
    return std::make_unique<LibraryVoiceEngine>();
}

}  // namespace dialer::media
