#pragma once

// The media session of a call as the SIP stack drives it, over the voice engine's
// MediaSession: the engine starts when the channel is initialised on the chosen device,
// each call opens the channel on its local RTP port and starts it towards the far end.

#include <functional>
#include <memory>
#include <optional>

#include "media/MediaSession.h"
#include "sip/CallMedia.h"

namespace dialer::app {

// Whether the audio system the environment chooses has a device to record from and one to
// play on; the null system, chosen on purpose, counts as usable.
bool DefaultDevicesUsable();

class EngineCallMedia final : public sip::CallMedia {
public:
    explicit EngineCallMedia(
        std::unique_ptr<media::MediaSession> session = std::make_unique<media::MediaSession>(),
        std::function<bool()> defaultDevicesUsable = DefaultDevicesUsable);

    // Starts the engine on the named device. A device the engine does not know now (a
    // headset unplugged) and an empty name keep the audio system's default devices, which
    // must exist: without them calls would connect without sound.
    bool InitChannel(const std::string& deviceName, int deviceIndex) override;
    bool Initialised() const override { return session_->Initialised(); }
    void SendDigit(int digit) override { session_->SendKey(digit); }
    void SetSpeakerLevel(int level) override { session_->SetSpeakerLevel(level); }
    void SetMicLevel(int level) override { session_->SetMicLevel(level); }
    bool CanRun(const std::string& codecName) override { return session_->CanRun(codecName); }
    bool PrepareLocalPort(int port) override;
    void SetRelayMode(bool on) override { session_->SetVpnMode(on); }
    bool StartMedia(const std::string& address, int port, const std::string& codecName) override;
    void StopMedia() override { session_->StopMedia(); }

    // The engine channel of the call in progress, for tools that read its statistics.
    std::optional<int> ChannelId() const;

private:
    std::unique_ptr<media::MediaSession> session_;
    std::function<bool()> defaultDevicesUsable_;
};

}  // namespace dialer::app
