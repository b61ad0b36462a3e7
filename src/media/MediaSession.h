#pragma once

// The voice path of a call as the SIP user agent drives it: the session starts the voice
// engine, owns its one channel, starts and stops it for each call with the address, port
// and codec that the SDP exchange chose, forwards keys, levels and mute, and scrambles
// every RTP and RTCP packet on its way to and from the network. It registers the dialer's
// own linear PCM codecs with the engine.
//
// Every operation runs on the SIP worker thread. The transform callbacks run on the
// engine's threads; they read only the packets, the keys and the channel id.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/PacketScrambler.h"
#include "media/VoiceEngine.h"

namespace dialer::media {

// The engine channel of the session and the transport record of TSVoice_StartChannel.
struct EngineChannel {
    std::atomic<int> channelId{0};
    bool created = false;
    std::array<unsigned char, 2> codecContexts{};  // registered codec contexts kept
    int codecContextCount = 0;
    TSVoiceTransport transport{};
    std::string remoteAddress;  // the text the transport record points to

    // The engine's packet transform callbacks; the context is the EngineChannel.
    static int SendTransform(void* context, int channel, int kind, const unsigned char* packet,
                             int length, unsigned char* output, int outputCapacity,
                             int* outputLength);
    static int ReceiveTransform(void* context, int channel, int kind, const unsigned char* packet,
                                int length, unsigned char* output, int outputCapacity,
                                int* outputLength);
};

// A call's entry: its engine channel, a flag byte and the codec records chosen for it.
struct CallEntry {
    int channelId = 0;
    std::uint8_t flag = 0;
    std::vector<TSVoiceCodecParams> codecs;
};

class ChannelRegistry {
public:
    CallEntry* Find(int key);
    const CallEntry* Find(int key) const;
    // Adds an entry for the channel unless the key exists.
    void Add(int key, int channelId);
    bool Remove(int key);
    void Clear() { entries_.clear(); }
    const std::map<int, CallEntry>& Entries() const { return entries_; }
    // A codec whose name begins with "isac" (any case) goes first, any other last.
    static void AddCodec(CallEntry& entry, const TSVoiceCodecParams& codec);

private:
    std::map<int, CallEntry> entries_;
};

class MediaSession {
public:
    // The duplex record written at every channel opening.
    static TSVoiceDuplexParams DefaultDuplex();

    // `logFolder` holds "log.txt", written when a channel fails to start.
    explicit MediaSession(std::unique_ptr<VoiceEngine> engine = MakeLibraryVoiceEngine(),
                          std::filesystem::path logFolder = {});
    virtual ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    // The operations the user agent calls, in the order of the original table.
    virtual int SetPorts(std::uint16_t sipPort, std::uint16_t rtpLow, std::uint16_t lastPort);
    virtual int Start();
    virtual int Stop();
    virtual int OpenChannel(int key, std::uint16_t& rtpPort);
    virtual int CloseChannelKeepEntry(int key);
    virtual int CloseChannel(int key);
    virtual int SendDigit(int key, int value);
    virtual int SetSpeakerLevel(int level);
    virtual int GetSpeakerLevel();
    virtual int SetMicLevel(int level);
    virtual int GetMicLevel();
    virtual int SetEchoMode(int mode);
    virtual int SetDuplexSwitch5(bool on);
    virtual int SetDuplexSwitch4(bool on);
    virtual int SetMute(bool on);

    void StartMedia(const std::string& remoteAddress, std::uint16_t remotePort,
                    const std::string& codecName);
    void StopMedia();
    int SelectDevice(const std::string& deviceName);
    void SendKey(int value);
    void SetNextPort(std::uint16_t port, std::uint16_t lastPort);

    void SetVpnMode(bool on) { vpnMode_ = on; }
    void SetPacketTime(int milliseconds) { packetTimeMs_ = milliseconds; }

    bool Initialised() const { return initialised_; }
    std::uint16_t SipPort() const { return sipPort_; }
    std::uint16_t RtpLow() const { return rtpLow_; }
    std::uint16_t RtpHigh() const { return rtpHigh_; }
    std::uint16_t CurrentRtpPort() const { return currentRtpPort_; }
    const ChannelRegistry& Registry() const { return registry_; }
    const EngineChannel& Channel() const { return channel_; }

    // The key character of a dial-pad value: 0-9, 10 '*', 11 '#', 12-15 'A'-'D', 16 'F';
    // larger values pass unchanged.
    static char DigitKey(int value);

private:
    static constexpr int kCurrentKey = 0;
    void CloseEngineChannel(const CallEntry& entry);
    void WriteFailureLog(int key) const;
    int ModifyDuplex(void (*change)(TSVoiceDuplexParams&, int), int value);

    std::unique_ptr<VoiceEngine> engine_;
    std::filesystem::path logFolder_;
    EngineChannel channel_;
    ChannelRegistry registry_;
    std::uint16_t sipPort_ = 5060;
    std::uint16_t rtpLow_ = 30000;
    std::uint16_t rtpHigh_ = 60000;
    std::uint16_t currentRtpPort_ = 30000;
    bool initialised_ = false;
    std::array<char, 30> relayBuffer_{};
    bool vpnMode_ = false;
    int packetTimeMs_ = 60;
};

}  // namespace dialer::media
