#pragma once

// The voice engine as the media session uses it: the engine's TS_* and TSVoice_* functions
// as the operations of one object. LibraryVoiceEngine calls the engine library's C API
// (the engine of the process); tests can put a second engine of their own behind the same
// operations.

#include <memory>

#include "mediaengine/MediaEngine.h"

namespace dialer::media {

class VoiceEngine {
public:
    virtual ~VoiceEngine() = default;
    virtual int Init() = 0;
    virtual int SetLogLevel(int level) = 0;
    virtual int Exit() = 0;
    virtual int SetInputDevice(const char* name) = 0;
    virtual int SetOutputDevice(const char* name) = 0;
    virtual int CreateChannel(int* channel) = 0;
    virtual int DeleteChannel(int channel) = 0;
    virtual int RegisterCodec(int channel, const TSVoiceCodecTable* table,
                              unsigned char context) = 0;
    virtual int GetCodecsCount(int* count) = 0;
    virtual int GetCodecParams(int index, TSVoiceCodecParams* params) = 0;
    virtual int SetEncoderParams(int channel, const TSVoiceEncoderParams* params) = 0;
    virtual int GetArsParams(int channel, TSVoiceArsParams* params) = 0;
    virtual int SetArsParams(int channel, const TSVoiceArsParams* params) = 0;
    virtual int SetRealDuplexParams(const TSVoiceDuplexParams* params) = 0;
    virtual int GetRealDuplexParams(TSVoiceDuplexParams* params) = 0;
    virtual int StartChannel(int channel, const TSVoiceTransport* transport) = 0;
    virtual int SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings) = 0;
    virtual int StopChannel(int channel) = 0;
    virtual int SetSpeakerGain(int gain) = 0;
    virtual int GetSpeakerGain(int* gain) = 0;
    virtual int SetMicGain(int gain) = 0;
    virtual int GetMicGain(int* gain) = 0;
    virtual int SetMicMute(int mute) = 0;
    virtual int PushDTMFEvent(int channel, char key, int durationMs) = 0;
};

// The engine library's C API.
std::unique_ptr<VoiceEngine> MakeLibraryVoiceEngine();

}  // namespace dialer::media
