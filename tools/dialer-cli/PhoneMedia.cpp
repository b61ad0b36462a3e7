#include "PhoneMedia.h"

#include "sip/Placeholders.h"

namespace dialer::cli {

bool ValidAudioOption(const std::string& audio) {
    if (audio.rfind("file:", 0) == 0) {
        const std::size_t second = audio.find(':', 5);
        return second != std::string::npos && second > 5 && second + 1 < audio.size();
    }
    return !audio.empty();
}

std::function<std::unique_ptr<sip::CallMedia>()> PhoneMediaFactory(const std::string& /*audio*/) {
    // No media engine in this build: calls are refused as the dialer refuses them without
    // a voice library.
    return [] { return std::make_unique<sip::MediaNotBuilt>(); };
}

}  // namespace dialer::cli
