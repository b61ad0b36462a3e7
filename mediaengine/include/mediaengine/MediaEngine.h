#ifndef MEDIAENGINE_MEDIAENGINE_H
#define MEDIAENGINE_MEDIAENGINE_H

/*
 * The voice engine: capture, coding, RTP/RTCP and playback of one voice channel.
 *
 * Every function returns 0 on success and a negative TS_ERR_* code otherwise. The engine
 * is one per process: TS_Init starts it, TS_Exit ends it. Calls may come from any one
 * thread at a time; the packet transform callbacks run on the engine's own threads.
 *
 * Inside the engine voice runs at 8 kHz, 16-bit mono; the audio devices run at their own
 * rate and are resampled. Levels (gains) are on a 16-bit scale: 32768 is unity, 0 is
 * silence, 65535 almost doubles.
 */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define TS_OK 0
#define TS_ERR_STATE (-1)    /* not initialised, no such channel, channel busy or idle */
#define TS_ERR_ARGUMENT (-2) /* a null pointer, a value out of range, a bad record */
#define TS_ERR_UNKNOWN (-3)  /* unknown device or codec name */
#define TS_ERR_NETWORK (-4)  /* a socket could not be opened or bound */
#define TS_ERR_AUDIO (-5)    /* the audio device could not be opened */
#define TS_ERR_CODEC (-6)    /* a codec could not be created */

/* Log levels of TS_SetLogLevel: messages at or below the level go to standard error. */
#define TS_LOG_ERRORS 0
#define TS_LOG_WARNINGS 1
#define TS_LOG_INFO 2
#define TS_LOG_DEBUG 3

/* ---- Codecs ------------------------------------------------------------------------ */

/* The record of TSVoice_GetCodecParams. The caller presets `version`. */
#define TS_CODEC_PARAMS_VERSION 503
typedef struct TSVoiceCodecParams {
    int version;       /* in: TS_CODEC_PARAMS_VERSION */
    const char* name;  /* out: "G.711 uLaw", "ALaw", "G.729", "G.723", or a
                          registered codec's name; owned by the engine */
    int payloadType;   /* RTP payload type */
    int clockRate;     /* RTP clock rate in Hz */
    int frameSamples;  /* samples (8 kHz) per codec frame */
    int packetSamples; /* default packet length in samples (8 kHz) */
    int bitRate;       /* bits per second of the payload */
    int channels;      /* 1 */
    int reserved[3];
} TSVoiceCodecParams;

/*
 * Codecs registered from outside (TSVoice_RegisterCodec). A registered codec is a table of
 * five entry points and one context byte that the engine hands back to them. Encoders and
 * decoders are objects whose first member is their processing function.
 */
typedef struct TSVoiceEncoder TSVoiceEncoder;
typedef struct TSVoiceDecoder TSVoiceDecoder;

/* Codec errors answered by a registered codec's processing functions. */
#define TS_CODEC_ERR_TOO_LARGE 3 /* the frame does not fit the coder's buffer */
#define TS_CODEC_ERR_NO_BUFFER 6 /* the coder has no buffer */

struct TSVoiceEncoder {
    /* Encodes `sampleCount` samples at the codec's rate into the encoder's own buffer;
       `*payload` points there afterwards and `*payloadLength` holds its length in bytes.
       0, or a TS_CODEC_ERR_* code. */
    int (*encode)(TSVoiceEncoder* self, const short* samples, int sampleCount,
                  const unsigned char** payload, int* payloadLength);
};

struct TSVoiceDecoder {
    /* Decodes `payloadLength` bytes into the decoder's own buffer; `*samples` points there
       afterwards and `*sampleCount` holds the number of samples at the codec's rate.
       0, or a TS_CODEC_ERR_* code. */
    int (*decode)(TSVoiceDecoder* self, const unsigned char* payload, int payloadLength,
                  const short** samples, int* sampleCount);
};

/* What a registered codec answers about itself (describe the codec, describe the
   decoder). Lengths are in 8 kHz samples whatever the codec's own rate. */
typedef struct TSVoiceCodecInfo {
    const char* name;     /* static text */
    int payloadType;      /* RTP payload type */
    int sampleSize;       /* payload bytes per 8 kHz sample: 2 for 16-bit at 8 kHz,
                             4 for 16-bit at 16 kHz (the codec then runs at 16 kHz) */
    int frameSamples;     /* preferred packet length */
    int minPacketSamples; /* shortest packet */
    int maxPacketSamples; /* longest packet; the coders' buffers hold this much */
    int bitRate;          /* 0: sampleSize * 8000 * 8 */
    int flags;            /* 0 */
} TSVoiceCodecInfo;

typedef struct TSVoiceCodecTable {
    /* Releases an encoder or a decoder made by the entry points below. */
    void (*releaseContext)(void* coder);
    TSVoiceEncoder* (*createEncoder)(unsigned char context);
    TSVoiceDecoder* (*createDecoder)(unsigned char context);
    /* 0 and the codec's name and encoder properties in `info`. */
    int (*describeCodec)(unsigned char context, TSVoiceCodecInfo* info);
    /* 0 and the decoder's properties in `info`. */
    int (*describeDecoder)(unsigned char context, TSVoiceCodecInfo* info);
} TSVoiceCodecTable;

/* ---- Encoder ----------------------------------------------------------------------- */

#define TS_ENCODER_CODEC 0x001   /* codecName chooses the codec */
#define TS_ENCODER_PACKET 0x008  /* packetSamples sets the packet length */
#define TS_ENCODER_OPTIONS 0x100 /* vad and sampleRateKhz apply */

typedef struct TSVoiceEncoderParams {
    int flags;             /* TS_ENCODER_* bits: which fields apply */
    const char* codecName; /* a name that TSVoice_GetCodecParams lists */
    int packetSamples;     /* samples (8 kHz) per packet, a whole number of frames:
                              480 for 60 ms */
    int reserved;
    int vad;           /* 0: every packet is sent (no silence suppression) */
    int sampleRateKhz; /* 8: the engine's voice rate */
} TSVoiceEncoderParams;

/* ---- Adaptive rate switching ------------------------------------------------------- */

/* When enabled, packets grow (up to maxPacketSamples) while the far end reports losses
   above lossPercent in its RTCP receiver reports, and shrink back once they stop. */
typedef struct TSVoiceArsParams {
    unsigned char enabled; /* 1 at channel creation */
    unsigned char reserved[3];
    int lossPercent;      /* 10 */
    int maxPacketSamples; /* 640 */
} TSVoiceArsParams;

/* ---- Duplex (echo and microphone processing), engine-wide -------------------------- */

typedef struct TSVoiceDuplexParams {
    unsigned char echoCanceller; /* byte 0: acoustic echo canceller on */
    unsigned char reserved0[3];
    int echoTail;                 /* word 4: echo tail in units of 64 ms (1..8) */
    int noiseSuppressionDb;       /* word 8: noise suppression depth in dB, 0 off */
    int echoSuppression;          /* word 12: residual echo suppression depth in 10 dB
                                     units (1..9) */
    unsigned char residualEcho;   /* byte 16: residual echo suppression on */
    unsigned char highPass;       /* byte 17: microphone high-pass, against DC, hum and rumble */
    unsigned char limiter;        /* byte 18: soft limiter on both directions */
    unsigned char rtcpReports;    /* byte 19: RTCP reports sent */
    unsigned char sendWhileMuted; /* byte 20: silence is still sent while muted */
    unsigned char reserved1[3];
} TSVoiceDuplexParams;

/* ---- Transport --------------------------------------------------------------------- */

#define TS_PACKET_RTP 0
#define TS_PACKET_RTCP 1

/*
 * Called for every RTP and RTCP packet, outgoing (send transform) and incoming (receive
 * transform, before anything else reads it). Writes the transformed packet to `output`
 * (room for `outputCapacity` bytes, at least the packet's length plus 64) and its length to
 * `*outputLength`, and returns nonzero; returns 0 when it did not transform the packet,
 * which the engine then drops.
 */
typedef int (*TSVoicePacketTransform)(void* context, int channel, int kind,
                                      const unsigned char* packet, int length,
                                      unsigned char* output, int outputCapacity, int* outputLength);

#define TS_TRANSPORT_UDP 1

typedef struct TSVoiceTransport {
    int transport;             /* TS_TRANSPORT_UDP */
    const char* remoteAddress; /* dotted IPv4 address of the far end */
    unsigned short remotePort; /* its RTP port; RTCP goes to the next port */
    const char* relayAddress;  /* local address to bind to (the local relay's, in
                                  relay mode), or NULL for every interface */
    unsigned short localPort;  /* local RTP port; RTCP on the next port */
    unsigned char dscp;        /* 0: default type of service */
    unsigned char reserved;
    int rtcpIntervalSeconds;                 /* 5 */
    TSVoicePacketTransform sendTransform;    /* NULL: packets go out as they are */
    TSVoicePacketTransform receiveTransform; /* NULL: packets come in as they are */
    void* context;                           /* passed back to both */
} TSVoiceTransport;

/* ---- Decoding ---------------------------------------------------------------------- */

typedef struct TSVoiceDecodeSettings {
    int maxDelayMs;            /* 2000: the jitter buffer's longest delay */
    unsigned char adaptive;    /* 1: the jitter buffer adapts its delay */
    unsigned char concealment; /* 1: lost frames are concealed, else silent */
    unsigned char reserved[2];
} TSVoiceDecodeSettings;

/* ---- Functions --------------------------------------------------------------------- */

int TS_Init(void);
int TS_SetLogLevel(int level);
int TS_Exit(void);

int TSVoice_SetInputDevice(const char* name);
int TSVoice_SetOutputDevice(const char* name);

int TSVoice_CreateChannel(int* channel);
int TSVoice_DeleteChannel(int channel);
int TSVoice_RegisterCodec(int channel, const TSVoiceCodecTable* table, unsigned char context);
int TSVoice_GetCodecsCount(int* count);
int TSVoice_GetCodecParams(int index, TSVoiceCodecParams* params);
int TSVoice_SetEncoderParams(int channel, const TSVoiceEncoderParams* params);
int TSVoice_GetArsParams(int channel, TSVoiceArsParams* params);
int TSVoice_SetArsParams(int channel, const TSVoiceArsParams* params);
int TSVoice_SetRealDuplexParams(const TSVoiceDuplexParams* params);
int TSVoice_GetRealDuplexParams(TSVoiceDuplexParams* params);
int TSVoice_StartChannel(int channel, const TSVoiceTransport* transport);
int TSVoice_SetDecodeSettings(int channel, const TSVoiceDecodeSettings* settings);
int TSVoice_StopChannel(int channel);

int TSVoice_SetSpeakerGain(int gain);
int TSVoice_GetSpeakerGain(int* gain);
int TSVoice_SetMicGain(int gain);
int TSVoice_GetMicGain(int* gain);
int TSVoice_SetMicMute(int mute);

/* Sends the key ('0'-'9', '*', '#', 'A'-'D', 'F' for flash) as RFC 4733 telephone-events
   (payload type 101) lasting `durationMs`. */
int TSVoice_PushDTMFEvent(int channel, char key, int durationMs);

#ifdef __cplusplus
}
#endif

#endif /* MEDIAENGINE_MEDIAENGINE_H */
