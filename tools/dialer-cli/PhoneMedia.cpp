/*
 * Turns the phone command's --audio value into the audio setup, and gives the phone its
 * voice-engine call media and a statistics line. ValidAudioOption only checks the form of the
 * value while the options are parsed. SelectAudio then applies it, setting the backend environment
 * variables for the null and file backends or handing back a device name. PhoneMediaFactory gives
 * the SIP stack a fresh EngineCallMedia for each call, and MediaStatsLine reads that media's
 * channel statistics from the process-wide engine.
 */
#include "PhoneMedia.h"

#include <cstdlib>

#include "Engine.h"
#include "app/EngineCallMedia.h"
#include "platform/audio/AudioSystem.h"

namespace dialer::cli {

bool ValidAudioOption(const std::string& audio) {
    // For "file:IN:OUT", the second colon is searched from index 5. In "file:a.wav:b.wav" it is at
    // 10, which is past 5 and before the end, so both names are non-empty. "file::b.wav" fails
    // because IN would be empty. IN can hold no colon, while OUT can.
    if (audio.rfind("file:", 0) == 0) {
        const std::size_t second = audio.find(':', 5);
        return second != std::string::npos && second > 5 && second + 1 < audio.size();
    }
    // Any other non-empty value is taken as a device name.
    return !audio.empty();
}

// Expects a value that ValidAudioOption accepted. It has to run before the audio system is opened,
// because it chooses the backend through environment variables. The 1 passed to setenv overwrites
// values already in the environment.
std::string SelectAudio(const std::string& audio) {
    namespace audio_env = platform::audio;
    if (audio == "null") {
        setenv(audio_env::kBackendVariable, "null", 1);
        return {};
    }
    if (audio.rfind("file:", 0) == 0) {
        const std::size_t second = audio.find(':', 5);
        setenv(audio_env::kBackendVariable, "file", 1);
        setenv(audio_env::kInputFileVariable, audio.substr(5, second - 5).c_str(), 1);
        setenv(audio_env::kOutputFileVariable, audio.substr(second + 1).c_str(), 1);
        return {};
    }
    // The null and file backends return an empty device name.
    return audio;  // a device of the machine's sound system
}

std::function<std::unique_ptr<sip::CallMedia>()> PhoneMediaFactory() {
    return [] { return std::make_unique<app::EngineCallMedia>(); };
}

std::string MediaStatsLine(const sip::CallMedia* media) {
    // The cast gives null for other CallMedia types and for a null pointer, and both end in "stats
    // none".
    const auto* engine = dynamic_cast<const app::EngineCallMedia*>(media);
    const std::optional<int> channel = engine != nullptr ? engine->ChannelId() : std::nullopt;
    const std::optional<mediaengine::ChannelStats> stats =
        channel ? mediaengine::ProcessEngine().Stats(*channel) : std::nullopt;
    if (!stats) {
        return "stats none";
    }
    const std::string& events = stats->received.events;
    // With no events received this reads, for example, "stats events - sent 120 received 118".
    return "stats events " + (events.empty() ? std::string("-") : events) + " sent " +
           std::to_string(stats->rtpSent) + " received " + std::to_string(stats->received.packets);
}

}  // namespace dialer::cli
