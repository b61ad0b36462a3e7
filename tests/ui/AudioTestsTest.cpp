// The settings window's microphone test, headless: the real recorder on the file backend,
// the window's timers fired by the test, the recorder's reports handed over as the window's
// thread would.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/audio/FileAudioSystem.h"
#include "support/AudioFiles.h"
#include "support/TempFolder.h"
#include "ui/settings/AudioTests.h"

namespace dialer::ui {
namespace {

using namespace std::chrono_literals;
using platform::audio::FileAudioSystem;

// Stands in for the settings window by turning each call the AudioTests make into one text line in
// `log`, so the tests can compare both the calls and their order. Ringtone button changes are not
// logged.
class RecordingView final : public AudioTestsView {
public:
    void SetTestButtonsEnabled(bool enabled) override {
        log.push_back(enabled ? "buttons on" : "buttons off");
    }
    void SetRingtoneButtons(bool, bool) override {}
    void SetLabel(const char* label, const char* key) override {
        // Label and key are joined by one space, as in "RECORD_STATUS_LABEL RECORD_STATUS_LABEL2".
        log.push_back(std::string(label) + " " + key);
    }
    // Logs the timer id and its period in milliseconds, for example "timer 211 500".
    void StartTimer(int id, std::chrono::milliseconds period) override {
        log.push_back("timer " + std::to_string(id) + " " + std::to_string(period.count()));
    }
    void KillTimer(int id) override { log.push_back("kill " + std::to_string(id)); }
    std::vector<std::string> log;
};

// The recorder's reports, queued for the test thread as the window posts them to its own.
class Reports final : public media::SoundRecorderListener {
public:
    // Each callback only queues its report under the mutex. AudioTests sees a report only when the
    // test calls Deliver on its own thread.
    void OnRecordingFailed() override { Push(RecorderReport::Failed); }
    void OnBufferFull() override { Push(RecorderReport::BufferFull); }
    void OnPlaybackDone() override { Push(RecorderReport::PlaybackDone); }
    void ShowError(const std::string&) override {}
    // Hands the next report to `tests`; false when none came in time.
    bool Deliver(AudioTests& tests) {
        std::unique_lock lock(mutex_);
        // Waits at most 15 s. The predicate also catches reports pushed before the wait began, as
        // well as spurious wake-ups.
        if (!arrived_.wait_for(lock, 15s, [&] { return !queue_.empty(); })) {
            return false;
        }
        const RecorderReport report = queue_.front();
        queue_.pop_front();
        // The lock is released before the report is handled, so a report pushed during
        // OnRecorderReport, even from this thread, does not block on the mutex held here.
        lock.unlock();
        tests.OnRecorderReport(report);
        return true;
    }

private:
    void Push(RecorderReport report) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(report);
        }
        // Notifies after the lock is released, so the woken waiter can take the mutex at once.
        arrived_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<RecorderReport> queue_;
};

// Keeps the log lines that start with `prefix`, in their original order. With "buttons", only the
// "buttons on" and "buttons off" lines remain.
std::vector<std::string> Only(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const auto& line : log) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(AudioTestsTest, RecordTestRecordsPlaysBackAndEndsWithTheLabelsInOrder) {
    test::TempFolder folder;
    test::WriteWav(folder / "mic.wav", test::Tone(440, 4.0, 8000, 8000), 8000);
    FileAudioSystem audio({folder / "mic.wav", folder / "out.wav", true});
    RecordingView view;
    Reports reports;
    // The factory is called with the device number and builds the real recorder over the file
    // backend, sending its reports to `reports`.
    AudioTests tests(
        view, nullptr,
        [&](int device) { return std::make_unique<media::SoundRecorder>(audio, reports, device); },
        "sptest.wav");

    // RecordTest only sets the label, disables the buttons and starts a timer. Recording begins
    // when the test fires the start timer below.
    tests.RecordTest(0);
    EXPECT_EQ(view.log, (std::vector<std::string>{"RECORD_STATUS_LABEL RECORD_STATUS_LABEL2",
                                                  "buttons off", "timer 211 500"}));
    tests.OnTimer(kRecordStartTimer);
    EXPECT_TRUE(tests.Running());
    EXPECT_EQ(view.log.back(), "timer 210 9000");
    ASSERT_TRUE(reports.Deliver(tests));  // the buffer is full after 3.125 s
    ASSERT_TRUE(reports.Deliver(tests));  // the playback has ended
    EXPECT_FALSE(tests.Running());
    // The status label passes through three texts in this order, from the start to the end of the
    // test.
    EXPECT_EQ(Only(view.log, "RECORD_STATUS_LABEL"),
              (std::vector<std::string>{"RECORD_STATUS_LABEL RECORD_STATUS_LABEL2",
                                        "RECORD_STATUS_LABEL RECORD_STATUS_LABEL3",
                                        "RECORD_STATUS_LABEL RECORD_STATUS_LABEL1"}));
    EXPECT_EQ(view.log.back(), "kill 210");
    EXPECT_EQ(Only(view.log, "buttons").back(), "buttons on");
}

// A start that fails, at once (no microphone) or once the device refuses every format, is
// tried again after 600 ms; a second failure ends the test.
TEST(AudioTestsTest, AFailedStartIsRetriedOnceThenTheTestEnds) {
    test::TempFolder folder;
    test::WriteWav(folder / "mic48k.wav", test::Tone(440, 1.0, 8000, 48000), 48000);
    // Two backends fail in different ways: the Null one has no microphone, and the 48 kHz file is
    // meant to make the device refuse every format.
    const auto none = FileAudioSystem::Null();
    FileAudioSystem refusing({folder / "mic48k.wav", {}, true});
    for (platform::audio::AudioSystem* audio :
         {static_cast<platform::audio::AudioSystem*>(none.get()),
          static_cast<platform::audio::AudioSystem*>(&refusing)}) {
        SCOPED_TRACE(audio == &refusing ? "refusing" : "none");
        RecordingView view;
        Reports reports;
        AudioTests tests(
            view, nullptr,
            [&](int device) {
                return std::make_unique<media::SoundRecorder>(*audio, reports, device);
            },
            "sptest.wav");
        tests.RecordTest(0);
        // Two starts are made. The refusing device's failure arrives as a report that has to be
        // delivered, while the missing microphone fails within OnTimer itself.
        for (int attempt = 0; attempt < 2; ++attempt) {
            tests.OnTimer(kRecordStartTimer);
            if (audio == &refusing) {
                ASSERT_TRUE(reports.Deliver(tests));
            }
            // After the first failure a 600 ms retry timer runs and the test is still on. After
            // the second failure it has ended and the buttons are back on.
            if (attempt == 0) {
                EXPECT_EQ(view.log.back(), "timer 211 600");
                EXPECT_TRUE(tests.Running());
            }
        }
        EXPECT_FALSE(tests.Running());
        EXPECT_EQ(view.log.back(), "RECORD_STATUS_LABEL RECORD_STATUS_LABEL1");
        EXPECT_EQ(Only(view.log, "buttons").back(), "buttons on");
    }
}

}  // namespace
}  // namespace dialer::ui
