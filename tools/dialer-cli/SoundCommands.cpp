// sound: the dialer's own sounds through the same players as the dialer, on the file
// backend, for scripts and for checking by ear:
//   sound key KEY --out FILE.wav              one key tone ("0".."9", "*", "#")
//   sound ring --seconds N --out FILE.wav     the ring, looped for N seconds
//   sound record --in FILE.wav --out FILE.wav the microphone test: records FILE.wav until
//                                             the 50000-byte buffer is full, then plays
//                                             the recording back into the output file

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "Command.h"
#include "media/BuiltinSounds.h"
#include "media/SoundPlayer.h"
#include "media/SoundRecorder.h"
#include "platform/audio/FileAudioSystem.h"

namespace dialer::cli {
namespace {

using namespace std::chrono_literals;

// The value after `option` among the arguments; empty when missing.
std::string Option(std::span<char* const> arguments, std::string_view option) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option) {
            return arguments[i + 1];
        }
    }
    return {};
}

void Report(const char* languageKey) {
    std::fprintf(stderr, "sound: %s\n", languageKey);
}

int Key(std::span<char* const> arguments) {
    const std::string out = Option(arguments, "--out");
    if (arguments.size() != 3 || out.empty() || std::string_view(arguments[0]).size() != 1) {
        return 2;
    }
    const int tone = media::KeyToneSound(arguments[0][0]);
    if (tone == 0) {
        std::fprintf(stderr, "sound key: no key tone for \"%s\"\n", arguments[0]);
        return 2;
    }
    platform::audio::FileAudioSystem audio({{}, out, true});
    {
        media::SoundPlayer player(audio, platform::audio::FileAudioSystem::kDeviceName, Report);
        player.PlayKeyTone(tone);
        player.Settle(5s);
        // 0.1 s of tone, with room for the block in which it started.
        audio.WaitForPlayedFrames(static_cast<std::uint64_t>(audio.PreferredSampleRate({}) / 5),
                                  5s);
    }
    return 0;
}

int Ring(std::span<char* const> arguments) {
    const std::string out = Option(arguments, "--out");
    const std::string secondsText = Option(arguments, "--seconds");
    int seconds = 0;
    const auto [end, error] =
        std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), seconds);
    if (arguments.size() != 4 || out.empty() || error != std::errc() ||
        end != secondsText.data() + secondsText.size() || seconds < 0 || seconds > 3600) {
        return 2;
    }
    platform::audio::FileAudioSystem audio({{}, out, true});
    media::SoundPlayer player(audio, platform::audio::FileAudioSystem::kDeviceName, Report);
    player.PlayRing(media::kRingSound);
    player.Settle(5s);
    const int rate = player.Output().StreamRate();
    if (rate == 0) {
        return 1;
    }
    audio.WaitForPlayedFrames(
        static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(seconds),
        std::chrono::seconds(seconds + 5));
    player.StopRing();
    player.Settle(5s);
    return 0;
}

// Waits for the recorder's reports.
class RecordTest final : public media::SoundRecorderListener {
public:
    void OnRecordingFailed() override { Set(failed_); }
    void OnBufferFull() override { Set(full_); }
    void OnPlaybackDone() override { Set(done_); }
    void ShowError(const std::string& text) override {
        std::fprintf(stderr, "sound record: %s\n", text.c_str());
    }
    // False when the recording failed or `flag` did not come in time.
    bool WaitFor(bool RecordTest::*flag, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return this->*flag || failed_; });
        return this->*flag && !failed_;
    }
    bool full_ = false;
    bool done_ = false;

private:
    void Set(bool& flag) {
        {
            std::lock_guard lock(mutex_);
            flag = true;
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool failed_ = false;
};

int Record(std::span<char* const> arguments) {
    const std::string in = Option(arguments, "--in");
    const std::string out = Option(arguments, "--out");
    if (arguments.size() != 4 || in.empty() || out.empty()) {
        return 2;
    }
    platform::audio::FileAudioSystem audio({in, out, true});
    RecordTest test;
    media::SoundRecorder recorder(audio, test, 0);
    if (recorder.StartRecording(0) == 0 || !test.WaitFor(&RecordTest::full_, 30s)) {
        std::fprintf(stderr, "sound record: nothing recorded\n");
        return 1;
    }
    recorder.StopRecording();
    recorder.PlayRecording();
    if (!test.WaitFor(&RecordTest::done_, 30s)) {
        std::fprintf(stderr, "sound record: the playback did not end\n");
        return 1;
    }
    recorder.StopPlayback();
    std::printf("recorded %zu bytes at %d Hz\n", recorder.RecordedBytes(),
                recorder.RecordingRate());
    return 0;
}

int Sound(std::span<char* const> arguments) {
    if (arguments.empty()) {
        return 2;
    }
    const std::string_view what = arguments[0];
    const auto rest = arguments.subspan(1);
    if (what == "key") {
        return Key(rest);
    }
    if (what == "ring") {
        return Ring(rest);
    }
    if (what == "record") {
        return Record(rest);
    }
    return 2;
}

constexpr Command kCommands[] = {
    {"sound",
     "key KEY --out FILE.wav | ring --seconds N --out FILE.wav | record --in FILE.wav --out "
     "FILE.wav",
     &Sound},
};

}  // namespace

std::span<const Command> SoundCommands() {
    return kCommands;
}

}  // namespace dialer::cli
