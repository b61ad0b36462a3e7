/*
 * Checks the audio backends behind AudioSystem. The file backend feeds a WAV file to the stream
 * callback block by block and records the callback's output to another WAV. The null backend has
 * no devices but still runs the callback on silence. Other tests cover choosing a backend from
 * environment variables and the PortAudio backend's device list. Each test resets the stream
 * handle before checking what the callback produced.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "platform/audio/AudioSystem.h"
#include "platform/audio/FileAudioSystem.h"
#include "platform/audio/PortAudioSystem.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

namespace dialer::platform::audio {
namespace {

using namespace std::chrono_literals;

TEST(FileAudio, PlaysTheInputFileInBlocksAndRecordsWhatTheSpeakerGets) {
    test::TempFolder folder;
    // Half a second at 8000 Hz makes 4000 samples, so index 4000 is the first one after the file.
    const auto tone = test::Tone(440, 0.5, 8000, 8000);
    test::WriteWav(folder / "in.wav", tone, 8000);
    FileAudioSystem audio(FileAudioOptions{folder / "in.wav", folder / "out.wav", true});
    ASSERT_EQ(audio.Devices().size(), 1u);
    EXPECT_EQ(audio.Devices()[0].name, FileAudioSystem::kDeviceName);
    // With no device named, the preferred rate is the input file's rate.
    EXPECT_EQ(audio.PreferredSampleRate({}), 8000);

    std::mutex mutex;
    std::vector<std::int16_t> heard;
    int error = 0;
    auto stream = audio.OpenStream(
        StreamConfig{std::nullopt, std::nullopt, 8000, 160},
        [&](std::span<const std::int16_t> input, std::span<std::int16_t> output) {
            // Locks because the test thread reads heard once the stream is done.
            std::lock_guard lock(mutex);
            heard.insert(heard.end(), input.begin(), input.end());
            for (std::size_t i = 0; i < output.size(); ++i) {
                output[i] = static_cast<std::int16_t>(-input[i]);  // plays the inverse
            }
        },
        &error);
    ASSERT_TRUE(stream) << error;
    // 4800 frames is 800 past the end of the file, so playing on shows that silence follows and
    // that the input is reported finished.
    ASSERT_TRUE(audio.WaitForPlayedFrames(4800, 10s));
    EXPECT_TRUE(audio.InputFinished());
    // The stream is closed before heard and out.wav are checked.
    stream.reset();

    std::lock_guard lock(mutex);
    ASSERT_GE(heard.size(), 4800u);
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), heard.begin())) << "every sample, in order";
    EXPECT_EQ(heard[4000], 0) << "silence after the file";
    const auto recorded = test::ReadWav(folder / "out.wav");
    ASSERT_GE(recorded.size(), 4800u);
    // The callback wrote the negated input, and the recording holds it.
    EXPECT_EQ(recorded[100], -tone[100]);
}

TEST(FileAudio, RefusesUnknownDevicesAndOtherRates) {
    test::TempFolder folder;
    test::WriteWav(folder / "in.wav", test::Tone(440, 0.1, 16000, 16000), 16000);
    FileAudioSystem audio(FileAudioOptions{folder / "in.wav", {}, true});
    const auto ignore = [](std::span<const std::int16_t>, std::span<std::int16_t>) {};
    int error = 0;
    // Device 3 does not exist; the file backend's only device has index 0, which the last call
    // accepts.
    EXPECT_FALSE(audio.OpenStream(StreamConfig{std::nullopt, 3, 16000, 320}, ignore, &error));
    EXPECT_FALSE(
        audio.OpenStream(StreamConfig{std::nullopt, std::nullopt, 8000, 160}, ignore, &error))
        << "the file backend does not resample";
    EXPECT_TRUE(audio.OpenStream(StreamConfig{0, 0, 16000, 320}, ignore, &error));
}

TEST(NullAudio, HasNoDevicesButKeepsTime) {
    auto audio = FileAudioSystem::Null();
    EXPECT_TRUE(audio->Devices().empty());
    // FindDevice finds nothing in an empty list.
    EXPECT_FALSE(FindDevice(audio->Devices(), FileAudioSystem::kDeviceName, false));
    std::atomic<int> blocks{0};
    int error = 0;
    auto stream = audio->OpenStream(
        StreamConfig{},
        [&](std::span<const std::int16_t> input, std::span<std::int16_t>) {
            EXPECT_TRUE(
                std::all_of(input.begin(), input.end(), [](std::int16_t s) { return s == 0; }));
            ++blocks;
        },
        &error);
    ASSERT_TRUE(stream);
    // blocks is atomic because the test thread reads it while the callback increments it.
    EXPECT_TRUE(audio->WaitForPlayedFrames(800, 10s));
    stream.reset();
    EXPECT_GE(blocks, 5);
}

TEST(AudioEnvironment, ChoosesTheBackendFromTheVariables) {
    test::TempFolder folder;
    {
        // The backend variable names the null backend directly.
        test::ScopedEnv backend(kBackendVariable, "null");
        EXPECT_EQ(OpenAudioSystemFromEnvironment()->BackendName(), "null");
    }
    {
        // With the backend variable unset, an output file variable alone selects the file backend.
        test::ScopedEnv backend(kBackendVariable, std::nullopt);
        test::ScopedEnv output(kOutputFileVariable, (folder / "out.wav").string());
        EXPECT_EQ(OpenAudioSystemFromEnvironment()->BackendName(), "file");
    }
}

// The dialer's own sounds on the file backend go to their own file, never into the one the
// voice engine writes.
TEST(AudioEnvironment, SoundsPlayIntoTheirOwnFile) {
    test::TempFolder folder;
    test::ScopedEnv backend(kBackendVariable, "file");
    test::ScopedEnv output(kOutputFileVariable, (folder / "call.wav").string());
    test::ScopedEnv sounds(kSoundsFileVariable, (folder / "sounds.wav").string());
    // The sounds system writes to the sounds file variable's path and leaves the call file
    // uncreated.
    const auto audio = OpenSoundsAudioSystemFromEnvironment();
    ASSERT_EQ(audio->BackendName(), "file");
    StreamConfig config;
    config.outputDevice = 0;
    const auto stream = audio->OpenStream(
        config, [](std::span<const std::int16_t>, std::span<std::int16_t> out) { out[0] = 1; },
        nullptr);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(std::filesystem::exists(folder / "sounds.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder / "call.wav"));
}

TEST(PortAudio, ListsTheMachinesDevicesAndRefusesOnesItDoesNotHave) {
    PortAudioSystem audio;
    const auto devices = audio.Devices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Each device's index equals its position in the list.
        EXPECT_EQ(devices[i].index, static_cast<int>(i));
    }
    int error = 0;
    const auto ignore = [](std::span<const std::int16_t>, std::span<std::int16_t>) {};
    // An index five past the last device is refused, and a nonzero error code is reported.
    EXPECT_FALSE(audio.OpenStream(
        StreamConfig{std::nullopt, static_cast<int>(devices.size()) + 5, 48000, 960}, ignore,
        &error));
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace dialer::platform::audio
