// The C API: each function hands over to the process-wide engine.

#include "mediaengine/MediaEngine.h"

#include "Engine.h"

using dialer::mediaengine::ProcessEngine;

extern "C" {

// Each wrapper calls ProcessEngine() anew and returns its int result unchanged; nothing is kept
// here between calls, and no argument is checked here: null pointers, channel numbers and
// out-of-range values reach the engine as given.
int TS_Init(void) {
    return ProcessEngine().Init();
}
int TS_SetLogLevel(int level) {
    return ProcessEngine().SetLogLevel(level);
}
// Calls after TS_Exit still reach ProcessEngine(); what they return then is up to the engine.
int TS_Exit(void) {
    return ProcessEngine().Exit();
}
int TSVoice_SetInputDevice(const char* name) {
    return ProcessEngine().SetInputDevice(name);
}
int TSVoice_SetOutputDevice(const char* name) {
    return ProcessEngine().SetOutputDevice(name);
}
int TSVoice_CreateChannel(int* channel) {
    return ProcessEngine().CreateChannel(channel);
}
int TSVoice_DeleteChannel(int channel) {
    return ProcessEngine().DeleteChannel(channel);
}
// The table pointer and `context` are handed over as they are; this layer keeps no copy of either.
int TSVoice_RegisterCodec(int channel, const TSVoiceCodecTable* table, unsigned char context) {
    return ProcessEngine().RegisterCodec(channel, table, context);
}
int TSVoice_GetCodecsCount(int* count) {
    return ProcessEngine().GetCodecsCount(count);
}
int TSVoice_GetCodecParams(int index, TSVoiceCodecParams* params) {
    return ProcessEngine().GetCodecParams(index, params);
}
int TSVoice_SetEncoderParams(int channel, const TSVoiceEncoderParams* params) {
    return ProcessEngine().SetEncoderParams(channel, params);
}
int TSVoice_GetArsParams(int channel, TSVoiceArsParams* params) {
    return ProcessEngine().GetArsParams(channel, params);
}
int TSVoice_SetArsParams(int channel, const TSVoiceArsParams* params) {
    return ProcessEngine().SetArsParams(channel, params);
}
// The duplex parameters take no channel number, unlike the encoder and ARS calls above.
int TSVoice_SetRealDuplexParams(const TSVoiceDuplexParams* params) {
    return ProcessEngine().SetRealDuplexParams(params);
}
int TSVoice_GetRealDuplexParams(TSVoiceDuplexParams* params) {
    return ProcessEngine().GetRealDuplexParams(params);
}
// The transport pointer is passed on as given; whether it must outlive the call is up to the
// engine.
int TSVoice_StartChannel(int channel, const TSVoiceTransport* transport) {
    return ProcessEngine().StartChannel(channel, transport);
}
int TSVoice_SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings) {
    return ProcessEngine().SetDecodeSettings(channel, settings);
}
int TSVoice_StopChannel(int channel) {
    return ProcessEngine().StopChannel(channel);
}
// Gains and mute are set without a channel: none of these five calls takes one.
int TSVoice_SetSpeakerGain(int gain) {
    return ProcessEngine().SetSpeakerGain(gain);
}
int TSVoice_GetSpeakerGain(int* gain) {
    return ProcessEngine().GetSpeakerGain(gain);
}
int TSVoice_SetMicGain(int gain) {
    return ProcessEngine().SetMicGain(gain);
}
int TSVoice_GetMicGain(int* gain) {
    return ProcessEngine().GetMicGain(gain);
}
int TSVoice_SetMicMute(int mute) {
    return ProcessEngine().SetMicMute(mute);
}
// `key` and `durationMs` go through unconverted; any limit on them is the engine's to apply.
int TSVoice_PushDTMFEvent(int channel, char key, int durationMs) {
    return ProcessEngine().PushDTMFEvent(channel, key, durationMs);
}

}  // extern "C"
