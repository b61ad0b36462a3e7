// The dialer's own sounds: the built-in key tones and ring, the sound player's key-tone
// and ring rules, the microphone test and the ringtone player, on a block-by-block test
// device and on the file backend.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <condition_variable>
#include <mutex>

#include "PumpedAudio.h"
#include "media/BuiltinSounds.h"
#include "media/RingtonePlayer.h"
#include "media/SoundPlayer.h"
#include "media/SoundRecorder.h"
#include "platform/audio/FileAudioSystem.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"

namespace dialer::media {
namespace {

using namespace std::chrono_literals;
using platform::audio::DeviceInfo;
using platform::audio::FileAudioSystem;

// Upper bound for each Settle and listener wait.
constexpr auto kWait = 10s;

// An empty Samples when decoding fails, so size checks fail rather than dereference nothing; 0 is
// the fallback rate, used only when the file has no readable chunks.
Samples Builtin(int id) {
    auto samples = WaveSamples(BuiltinSound(id), 0);
    return samples ? *samples : Samples{};
}

// Every key tone is a 1768-byte file of 801 samples at 8000 Hz carrying its two DTMF
// frequencies and none of the others.
TEST(BuiltinSoundsTest, KeyTonesCarryTheirDtmfPair) {
    struct Row {
        char key;
        double low;
        double high;
    };
    // The DTMF grid: the row frequency is the low tone, the column frequency the high one.
    constexpr Row kRows[] = {{'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477},
                             {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477},
                             {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477},
                             {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}};
    constexpr double kAll[] = {697, 770, 852, 941, 1209, 1336, 1477};
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string("key ") + row.key);
        const int id = KeyToneSound(row.key);
        EXPECT_EQ(BuiltinSound(id).size(), 1768u);
        const Samples tone = Builtin(id);
        ASSERT_EQ(tone.rate, 8000);
        ASSERT_EQ(tone.samples.size(), 801u);
        for (const double frequency : kAll) {
            // Each tone's own two frequencies must carry over 0.4 of it, any other below 0.02.
            const double share = test::ToneShare(tone.samples, frequency, tone.rate);
            if (frequency == row.low || frequency == row.high) {
                EXPECT_GT(share, 0.4) << frequency;
            } else {
                EXPECT_LT(share, 0.02) << frequency;
            }
        }
    }
    // A key without a tone maps to id 0, and sound 0 has no bytes.
    EXPECT_EQ(KeyToneSound('A'), 0);
    EXPECT_TRUE(BuiltinSound(KeyToneSound('A')).empty());
}

TEST(BuiltinSoundsTest, RingIsAnAudibleLoopOfAboutEightAndAHalfSeconds) {
    // Of 190058 file bytes, 189932 are samples: 94966 samples at 11025 Hz, about 8.6 s.
    EXPECT_EQ(BuiltinSound(kRingSound).size(), 190058u);
    const Samples ring = Builtin(kRingSound);
    ASSERT_EQ(ring.rate, 11025);
    EXPECT_EQ(ring.samples.size() * 2, 189932u);
    // The first second is already loud, so the ring does not start with silence.
    EXPECT_GT(test::Rms(test::Slice(ring.samples, 0.0, 1.0, ring.rate)), 1000.0);
}

TEST(BuiltinSoundsTest, AFileWithoutReadableChunksPlaysFromByte32) {
    // No chunk headers in 40 zero bytes: bytes 32 and 33 read little-endian as 0x1234, and the 8
    // bytes from 32 give 4 samples.
    std::vector<std::uint8_t> file(40, 0);
    file[32] = 0x34;
    file[33] = 0x12;
    const auto samples = WaveSamples(file, 8000);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->rate, 8000);
    EXPECT_EQ(samples->samples.front(), 0x1234);
    EXPECT_EQ(samples->samples.size(), 4u);
    // With exactly 32 bytes nothing is left to play, and the result is empty.
    EXPECT_FALSE(WaveSamples(std::vector<std::uint8_t>(32, 0), 8000));
}

// The two counts are the reverse of the Microphone entries below, so the player treats this one as
// an output.
DeviceInfo Output(int index, const std::string& name) {
    return DeviceInfo{index, name, 0, 2, 48000};
}

// Where `part` starts in `whole`, or -1.
std::ptrdiff_t Find(const std::vector<std::int16_t>& whole, const std::vector<std::int16_t>& part,
                    std::size_t from = 0) {
    const auto found = std::search(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.end(),
                                   part.begin(), part.end());
    return found == whole.end() ? -1 : found - whole.begin();
}

TEST(SoundPlayerTest, ChoosesTheNamedOutputElseTheFirstOutputElseNone) {
    PumpedAudio audio(
        {{0, "Microphone", 1, 0, 48000}, Output(1, "Speakers"), Output(2, "Headset")});
    EXPECT_EQ(SoundPlayer(audio, "Headset", {}).Device(), 2);
    // "Microphone" has no output side, so the player falls back to the first output, index 1.
    EXPECT_EQ(SoundPlayer(audio, "Microphone", {}).Device(), 1);
    EXPECT_EQ(SoundPlayer(audio, "", {}).Device(), 1);
    PumpedAudio none({{0, "Microphone", 1, 0, 48000}});
    // With only an input device there is nothing to choose.
    EXPECT_FALSE(SoundPlayer(none, "", {}).HasDevice());
}

// A second key pressed while the first tone plays cuts it; the second plays in full.
TEST(SoundPlayerTest, AQuickSecondKeyCutsTheFirstToneAndPlaysInFull) {
    PumpedAudio audio({Output(0, "Speakers")});
    SoundPlayer player(audio, "Speakers", {});
    const std::vector<std::int16_t> tone = Builtin(KeyToneSound('5')).samples;
    player.PlayKeyTone(KeyToneSound('5'));
    ASSERT_TRUE(player.Settle(kWait));
    EXPECT_EQ(audio.OpenRate(), 8000);
    // Four blocks, so cutAt below is 4 * BlockFrames samples into the first tone.
    audio.Pump(4);  // 40 ms of the first tone
    player.PlayKeyTone(KeyToneSound('5'));
    ASSERT_TRUE(player.Settle(kWait));
    audio.Pump(20);

    const std::vector<std::int16_t> played = audio.Played();
    const auto cutAt = static_cast<std::size_t>(4 * audio.BlockFrames());
    const std::vector<std::int16_t> cut(tone.begin(),
                                        tone.begin() + static_cast<std::ptrdiff_t>(cutAt));
    // The played audio starts with exactly those four blocks, then the whole tone at cutAt, then
    // silence.
    EXPECT_EQ(Find(played, cut), 0);
    EXPECT_EQ(Find(played, tone), static_cast<std::ptrdiff_t>(cutAt));  // whole, after the cut
    EXPECT_EQ(test::Rms(std::span(played).subspan(cutAt + tone.size())), 0.0);
}

TEST(SoundPlayerTest, ARingLoopsUntilStoppedAndARestartStartsOver) {
    PumpedAudio audio({Output(0, "Speakers")});
    SoundPlayer player(audio, "Speakers", {});
    const std::vector<std::int16_t> ring = Builtin(kRingSound).samples;
    player.PlayRing(kRingSound);
    ASSERT_TRUE(player.Settle(kWait));
    ASSERT_EQ(audio.OpenRate(), 11025);
    // Blocks needed for one ring, rounded up by one; twenty more run into the second loop.
    const int blocksPerRing = static_cast<int>(ring.size()) / audio.BlockFrames() + 1;
    audio.Pump(blocksPerRing + 20);  // past the end: the ring starts again
    EXPECT_EQ(Find(audio.Played(), ring), 0);
    // Searching from ring.size() finds the ring's start right there, so the loop restarts with no
    // gap.
    EXPECT_EQ(Find(audio.Played(), {ring.begin(), ring.begin() + 2000}, ring.size()),
              static_cast<std::ptrdiff_t>(ring.size()));

    const std::size_t before = audio.Played().size();
    player.PlayRing(kRingSound);
    ASSERT_TRUE(player.Settle(kWait));
    audio.Pump(40);
    // After the restart the next audio is the ring's beginning, not where it had got to.
    EXPECT_EQ(Find(audio.Played(), {ring.begin(), ring.begin() + 4000}, before),
              static_cast<std::ptrdiff_t>(before));

    player.StopRing();
    ASSERT_TRUE(player.Settle(kWait));
    const std::size_t stopped = audio.Played().size();
    audio.Pump(5);
    const auto afterStop = audio.Played();
    // Every block after the stop is silent.
    EXPECT_EQ(test::Rms(std::span(afterStop).subspan(stopped)), 0.0);
}

// A key tone plays over a ring without stopping it.
TEST(SoundPlayerTest, AKeyToneDuringTheRingLeavesTheRingPlaying) {
    PumpedAudio audio({Output(0, "Speakers")});
    SoundPlayer player(audio, "Speakers", {});
    player.PlayRing(kRingSound);
    ASSERT_TRUE(player.Settle(kWait));
    player.PlayKeyTone(KeyToneSound('1'));
    ASSERT_TRUE(player.Settle(kWait));
    // 200 blocks of 10 ms each.
    audio.Pump(200);  // 2 s: the key tone is long over
    const auto played = audio.Played();
    // The key tone's 697 Hz shows in the first 0.1 s at the ring's rate, so it is mixed into the
    // open stream.
    EXPECT_GT(test::ToneShare(test::Slice(played, 0.0, 0.1, 11025), 697, 11025), 0.1);
    // From 0.6 s to 0.8 s the ring is still loud.
    EXPECT_GT(test::Rms(test::Slice(played, 0.6, 0.8, 11025)), 500.0);
}

// A device that refuses 11025 Hz gets the ring at a rate it takes, instead of no ring.
TEST(SoundPlayerTest, ADeviceRefusing11025HzStillRings) {
    // The second argument lists the refused rates, the third the rate the device opens at instead.
    PumpedAudio audio({Output(0, "Speakers")}, {11025}, 48000);
    SoundPlayer player(audio, "Speakers", {});
    player.PlayRing(kRingSound);
    ASSERT_TRUE(player.Settle(kWait));
    ASSERT_EQ(audio.OpenRate(), 48000);
    audio.Pump(100);
    const auto played = audio.Played();
    const auto ring = Builtin(kRingSound).samples;
    // The first note (G5) at its place, at the device's rate.
    EXPECT_GT(test::ToneShare(test::Slice(played, 0.02, 0.14, 48000), 783.99, 48000),
              0.5 * test::ToneShare(test::Slice(ring, 0.02, 0.14, 11025), 783.99, 11025));
    // The loudness of the first second stays within 300 of the original's.
    EXPECT_NEAR(test::Rms(test::Slice(played, 0.0, 1.0, 48000)),
                test::Rms(test::Slice(ring, 0.0, 1.0, 11025)), 300.0);
}

TEST(SoundPlayerTest, WithoutADeviceNothingPlaysAndTheRingReportsTheDevice) {
    // A backend with no devices at all.
    const auto audio = FileAudioSystem::Null();
    std::vector<std::string> alerts;
    std::mutex mutex;
    SoundPlayer player(*audio, "", [&](const char* key) {
        std::lock_guard lock(mutex);
        alerts.emplace_back(key);
    });
    EXPECT_FALSE(player.HasDevice());
    player.PlayKeyTone(KeyToneSound('1'));
    player.PlayRing(kRingSound);
    player.StopRing();
    ASSERT_TRUE(player.Settle(kWait));
    EXPECT_EQ(player.Output().StreamRate(), 0);
    std::lock_guard lock(mutex);
    // Only the ring alerts, once; the key tone and the stop report nothing.
    EXPECT_EQ(alerts, std::vector<std::string>{"IDS_NOTIFICAITON_ENGINE_WAVE_OUT"});
}

// Collects the recorder's reports.
class RecordListener final : public SoundRecorderListener {
public:
    // Each report is stored as a string so a test can compare the exact order.
    void OnRecordingFailed() override { Add("failed"); }
    void OnBufferFull() override { Add("full"); }
    void OnPlaybackDone() override { Add("done"); }
    void ShowError(const std::string& text) override { Add("error: " + text); }

    // False if the event has not come within kWait; the predicate scans the whole list, so an
    // event that came before the call counts too.
    bool WaitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void Add(const std::string& event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        // Notified after the lock is released, so a woken waiter need not block on it.
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// The recorder takes the first rate the device opens with; 50000 bytes fill after 25000
// samples (3.125 s at 8000 Hz), and the playback gives back exactly what was recorded.
TEST(SoundRecorderTest, RecordsAFullBufferAndPlaysItBack) {
    for (const int rate : {8000, 44100}) {
        SCOPED_TRACE(rate);
        test::TempFolder folder;
        // Four seconds of tone is more than the 25000 samples needed at either rate (0.57 s at
        // 44100 Hz).
        const auto speech = test::Tone(440, 4.0, 8000, rate);
        test::WriteWav(folder / "in.wav", speech, rate);
        FileAudioSystem audio({folder / "in.wav", folder / "out.wav", true});
        RecordListener listener;
        {
            SoundRecorder recorder(audio, listener, 0);
            ASSERT_EQ(recorder.StartRecording(0), 1);
            ASSERT_TRUE(listener.WaitFor("full"));
            EXPECT_EQ(recorder.RecordingRate(), rate);
            EXPECT_EQ(recorder.RecordedBytes(), SoundRecorder::kBufferBytes);
            // Full as the 25000th sample came in, in the block that brought it (the
            // backend counts a block once it has been handed over).
            EXPECT_GE(audio.PlayedFrames() + static_cast<std::uint64_t>(rate / 50), 25000u);
            recorder.StopRecording();
            recorder.PlayRecording();
            ASSERT_TRUE(listener.WaitFor("done"));
            recorder.StopPlayback();
        }
        // Exactly full then done: no failure or error came in between.
        EXPECT_EQ(listener.Events(), (std::vector<std::string>{"full", "done"}));
        const auto played = test::ReadWav(folder / "out.wav");
        const std::vector<std::int16_t> recorded(speech.begin(), speech.begin() + 25000);
        // The first 25000 source samples must appear unbroken in the output.
        EXPECT_GE(Find(played, recorded), 0);
    }
}

TEST(SoundRecorderTest, ADeviceThatTakesNoFormatReportsTheOpenError) {
    test::TempFolder folder;
    test::WriteWav(folder / "in.wav", test::Tone(440, 0.5, 8000, 48000), 48000);
    FileAudioSystem audio({folder / "in.wav", {}, true});
    RecordListener listener;
    SoundRecorder recorder(audio, listener, 0);
    ASSERT_EQ(recorder.StartRecording(0), 1);
    ASSERT_TRUE(listener.WaitFor("failed"));
    // The error text comes before the failure report.
    EXPECT_EQ(listener.Events(),
              (std::vector<std::string>{"error: Error waveInOpen 22", "failed"}));
    EXPECT_FALSE(recorder.Recording());

    const auto none = FileAudioSystem::Null();
    SoundRecorder nowhere(*none, listener, 0);
    // With no device StartRecording answers 0 at once; with one it answers 1 and failures arrive
    // later through the listener.
    EXPECT_EQ(nowhere.StartRecording(0), 0);
}

// Writes mono Ogg Vorbis through libsndfile; an ASSERT here returns from this helper only, not
// from the calling test.
void WriteOgg(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
              int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Mono, so the frame count equals the sample count.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// A ringtone file plays in a loop on the file backend until Stop, whatever its format.
TEST(RingtonePlayerTest, PlaysWavAndOggInALoopUntilStopped) {
    struct Row {
        const char* name;
        double frequency;
        int rate;
    };
    // Each format gets its own frequency and rate, so a wrong file or rate shows in the output.
    for (const Row row : {Row{"tone.wav", 440, 16000}, Row{"tone.ogg", 660, 44100}}) {
        SCOPED_TRACE(row.name);
        test::TempFolder folder;
        const auto path = folder / row.name;
        const auto tone = test::Tone(row.frequency, 0.3, 8000, row.rate);
        if (std::string(row.name).ends_with(".ogg")) {
            WriteOgg(path, tone, row.rate);
        } else {
            test::WriteWav(path, tone, row.rate);
        }
        FileAudioSystem audio({{}, folder / "out.wav", true});
        std::uint64_t stoppedAt = 0;
        {
            RingtonePlayer player(audio);
            EXPECT_EQ(player.DeviceCount(), 1);
            EXPECT_EQ(player.DeviceName(0), FileAudioSystem::kDeviceName);
            EXPECT_EQ(player.CurrentDevice(), 0);
            ASSERT_TRUE(player.Play(path.string(), 0));
            ASSERT_TRUE(player.Settle(kWait));
            // Over three rounds of a 0.3 s file.
            const auto second = static_cast<std::uint64_t>(row.rate);
            // One second of frames is over three rounds of the 0.3 s file.
            ASSERT_TRUE(audio.WaitForPlayedFrames(second, kWait));
            player.Stop();
            ASSERT_TRUE(player.Settle(kWait));
            // A block that was being played as Stop came may still carry the tone.
            stoppedAt = audio.PlayedFrames() + second / 50;
            ASSERT_TRUE(audio.WaitForPlayedFrames(stoppedAt + second / 10, kWait));
        }
        int rate = 0;
        const auto played = test::ReadWav(folder / "out.wav", &rate);
        // The output keeps the file's own rate, with no resampling.
        EXPECT_EQ(rate, row.rate);
        EXPECT_GT(test::ToneTime(played, row.frequency, rate), 0.75);
        ASSERT_GT(played.size(), stoppedAt);
        EXPECT_EQ(test::Rms(std::span(played).subspan(stoppedAt)), 0.0);
    }
}

TEST(RingtonePlayerTest, RefusesUnreadableFilesAndUnknownDevices) {
    test::TempFolder folder;
    test::WriteFile(folder / "not-a-sound.mp3", "hello");
    test::WriteWav(folder / "tone.wav", test::Tone(440, 0.2, 8000, 8000), 8000);
    FileAudioSystem audio({{}, {}, true});
    RingtonePlayer player(audio);
    // Unreadable content and a missing file are refused alike.
    EXPECT_FALSE(player.Play((folder / "not-a-sound.mp3").string(), 0));
    EXPECT_FALSE(player.Play((folder / "missing.wav").string(), 0));
    // Only device 0 exists, so index 1 is refused.
    EXPECT_FALSE(player.PlayTestFile((folder / "tone.wav").string(), 1));
    EXPECT_TRUE(player.PlayTestFile((folder / "tone.wav").string(), 0));

    const auto none = FileAudioSystem::Null();
    RingtonePlayer nowhere(*none);
    EXPECT_EQ(nowhere.DeviceCount(), 0);
    // -1 stands for no current device, and an index out of range names "".
    EXPECT_EQ(nowhere.CurrentDevice(), -1);
    EXPECT_EQ(nowhere.DeviceName(0), "");
    EXPECT_FALSE(nowhere.Play((folder / "tone.wav").string(), 0));
}

}  // namespace
}  // namespace dialer::media
