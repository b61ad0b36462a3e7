/*
 * Chooses the audio backend from the environment variables and looks up devices by name.
 */
#include "platform/audio/AudioSystem.h"

#include <cstdlib>
#include <cstring>

#include "platform/audio/FileAudioSystem.h"
#include "platform/audio/PortAudioSystem.h"

namespace dialer::platform::audio {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, so unset and empty behave alike.
    return value != nullptr ? value : "";
}

}  // namespace

std::optional<DeviceInfo> FindDevice(const std::vector<DeviceInfo>& devices, std::string_view name,
                                     bool input) {
    for (const DeviceInfo& device : devices) {
        if (device.name == name && (input ? device.inputChannels : device.outputChannels) > 0) {
            return device;
        }
    }
    return std::nullopt;
}

std::unique_ptr<AudioSystem> OpenAudioSystemFromEnvironment() {
    const std::string backend = Variable(kBackendVariable);
    const std::string input = Variable(kInputFileVariable);
    const std::string output = Variable(kOutputFileVariable);
    // Checked in order: "null" first, then "file" or no backend with a file set; any other value,
    // unknown ones included, opens PortAudio.
    if (backend == "null") {
        return FileAudioSystem::Null();
    }
    if (backend == "file" || (backend.empty() && (!input.empty() || !output.empty()))) {
        return std::make_unique<FileAudioSystem>(FileAudioOptions{input, output, true});
    }
    return std::make_unique<PortAudioSystem>();
}

std::unique_ptr<AudioSystem> OpenSoundsAudioSystemFromEnvironment() {
    std::unique_ptr<AudioSystem> system = OpenAudioSystemFromEnvironment();
    // Only the file backend is rebuilt, with the sounds file as output (empty, so nothing is
    // written, when unset); the first system is discarded.
    if (system->BackendName() != "file") {
        return system;
    }
    return std::make_unique<FileAudioSystem>(
        FileAudioOptions{Variable(kInputFileVariable), Variable(kSoundsFileVariable), true});
}

}  // namespace dialer::platform::audio
