// media-devices, media-call: the audio devices and a headless call leg over the voice
// engine, for scripts and benchmarks. The audio backend comes from the environment
// (DIALER_AUDIO, DIALER_AUDIO_IN, DIALER_AUDIO_OUT; see platform/audio/AudioSystem.h).

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "Command.h"
#include "media/MediaSession.h"
#include "platform/audio/AudioSystem.h"

namespace dialer::cli {
namespace {

// Rejects empty text and any text not used up entirely, so "80x" gives nullopt, as does a value
// outside int. A leading '-' is accepted, so callers check the ranges.
std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int Devices(std::span<char* const> arguments) {
    if (!arguments.empty()) {
        return 2;
    }
    // The backend is chosen from the environment each time the command runs.
    const auto audio = platform::audio::OpenAudioSystemFromEnvironment();
    std::printf("backend %.*s\n", static_cast<int>(audio->BackendName().size()),
                audio->BackendName().data());
    for (const auto& device : audio->Devices()) {
        std::printf("%d\t%s\tin %d\tout %d\t%d Hz\n", device.index, device.name.c_str(),
                    device.inputChannels, device.outputChannels, device.defaultSampleRate);
    }
    return 0;
}

// media-call LOCAL-PORT REMOTE-PORT CODEC SECONDS [KEYS [ECHO-MODE]]: one leg of a call
// towards 127.0.0.1, scrambled as the dialer sends it; KEYS (0-9, *, #) are sent one a
// second from the second second on.
int Call(std::span<char* const> arguments) {
    // There are four fixed arguments, and KEYS and ECHO-MODE are optional.
    if (arguments.size() < 4 || arguments.size() > 6) {
        return 2;
    }
    const auto local = Number(arguments[0]);
    const auto remote = Number(arguments[1]);
    const auto seconds = Number(arguments[3]);
    const std::string keys = arguments.size() > 4 ? arguments[4] : "";
    // Echo mode 2 applies only when ECHO-MODE is left out. A given value that is not a number
    // fails the check below.
    const auto echoMode = arguments.size() > 5 ? Number(arguments[5]) : std::optional<int>(2);
    // The local port must be 2..65534 and the remote port 1..65534. SECONDS may be 0, in which
    // case media is started and stopped at once.
    if (!local || !remote || !seconds || !echoMode || *local <= 1 || *local > 65534 ||
        *remote <= 0 || *remote > 65534 || *seconds < 0) {
        return 2;
    }
    media::MediaSession session;
    if (session.Start() != 0) {
        std::fprintf(stderr, "media-call: the voice engine did not start\n");
        return 1;
    }
    auto port = static_cast<std::uint16_t>(*local);
    session.SetPorts(5060, port, 0);
    if (session.OpenChannel(0, port) != 0) {
        std::fprintf(stderr, "media-call: no channel\n");
        return 1;
    }
    session.SetEchoMode(*echoMode);
    // This steady_clock reading has an arbitrary epoch, so the printed microseconds only compare
    // with other steady_clock readings on this machine. The flush lets a script reading the pipe
    // see the line at once.
    const auto started = std::chrono::steady_clock::now();
    session.StartMedia("127.0.0.1", static_cast<std::uint16_t>(*remote), arguments[2]);
    std::printf("started %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           started.time_since_epoch())
                                           .count()));
    std::fflush(stdout);
    // With SECONDS 5 and KEYS "1#", key '1' goes out after the second sleep (second 1) and '#' as
    // 11 after the third. The last two seconds send nothing. Keys past index SECONDS-2 are never
    // sent.
    for (int second = 0; second < *seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (second >= 1 && static_cast<std::size_t>(second - 1) < keys.size()) {
            const char key = keys[static_cast<std::size_t>(second - 1)];
            session.SendKey(key == '*' ? 10 : key == '#' ? 11 : key - '0');
        }
    }
    // Media is stopped before the session. Only the session's Stop decides the exit code.
    session.StopMedia();
    return session.Stop() == 0 ? 0 : 1;
}

constexpr std::array kCommands = {
    Command{"media-devices", "", &Devices},
    Command{"media-call", "LOCAL-PORT REMOTE-PORT CODEC SECONDS [KEYS [ECHO-MODE]]", &Call},
};

}  // namespace

std::span<const Command> MediaCommands() {
    return kCommands;
}

}  // namespace dialer::cli
