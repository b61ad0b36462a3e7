/*
 * Adapts the SIP stack's media calls to a MediaSession. InitChannel starts the engine and picks
 * the device, PrepareLocalPort opens channel 0 on the call's RTP port, and StartMedia sends media
 * to the far end once call entry 0 exists in the registry.
 */
#include "app/EngineCallMedia.h"

#include <utility>

#include "platform/audio/AudioSystem.h"

namespace dialer::app {

bool DefaultDevicesUsable() {
    const std::unique_ptr<platform::audio::AudioSystem> system =
        platform::audio::OpenAudioSystemFromEnvironment();
    if (!system) {
        return false;
    }
    if (system->BackendName() == "null") {
        return true;
    }
    bool input = false;
    bool output = false;
    for (const platform::audio::DeviceInfo& device : system->Devices()) {
        input = input || device.inputChannels > 0;
        output = output || device.outputChannels > 0;
    }
    return input && output;
}

EngineCallMedia::EngineCallMedia(std::unique_ptr<media::MediaSession> session,
                                 std::function<bool()> defaultDevicesUsable)
    : session_(std::move(session)), defaultDevicesUsable_(std::move(defaultDevicesUsable)) {}

bool EngineCallMedia::InitChannel(const std::string& deviceName, int /*deviceIndex*/) {
    // The engine is started only once; a non-zero Start result means failure.
    if (!session_->Initialised() && session_->Start() != 0) {
        return false;
    }
    if (deviceName.empty()) {
        // With no device name, an empty check function means the default devices are taken as
        // usable.
        return !defaultDevicesUsable_ || defaultDevicesUsable_();
    }
    return session_->SelectDevice(deviceName) == 0;
}

bool EngineCallMedia::PrepareLocalPort(int port) {
    if (port < 2 || port > 0xFFFE) {
        return false;
    }
    // The channel takes the port as it is: the stack has chosen it within its range.
    session_->SetPorts(session_->SipPort(), static_cast<std::uint16_t>(port), 0);
    auto chosen = static_cast<std::uint16_t>(port);
    // Success needs OpenChannel to return 0 and chosen to still equal the requested port.
    return session_->OpenChannel(0, chosen) == 0 && chosen == port;
}

bool EngineCallMedia::StartMedia(const std::string& address, int port,
                                 const std::string& codecName) {
    // Media starts only for a port in 1..65535 and when call entry 0 is in the registry.
    if (port <= 0 || port > 0xFFFF || session_->Registry().Find(0) == nullptr) {
        return false;
    }
    session_->StartMedia(address, static_cast<std::uint16_t>(port), codecName);
    return true;
}

std::optional<int> EngineCallMedia::ChannelId() const {
    const media::CallEntry* entry = session_->Registry().Find(0);
    return entry != nullptr ? std::optional(entry->channelId) : std::nullopt;
}

}  // namespace dialer::app
