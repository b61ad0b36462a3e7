#pragma once

// The settings window's audio tests, apart from its controls: the speaker test (the test
// file for 5 s, timer 209), the record test (timer 211 starts it after 500 ms, a failed
// start is retried once after 600 ms, timer 210 gives up after 9 s; a full buffer is played
// back) and the ringtone play and stop. The window gives its timers, labels and buttons
// through AudioTestsView, and hands its timer expiries and the recorder's reports (posted
// to its own thread) to this object.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/RingtonePlayer.h"
#include "media/SoundRecorder.h"

namespace dialer::ui {

inline constexpr int kSpeakerTestTimer = 209;
inline constexpr int kRecordTimeoutTimer = 210;
inline constexpr int kRecordStartTimer = 211;

class AudioTestsView {
public:
    virtual ~AudioTestsView() = default;
    virtual void SetTestButtonsEnabled(bool enabled) = 0;  // speaker and record tests
    virtual void SetRingtoneButtons(bool play, bool stop) = 0;
    // The label shows the language text of `key`.
    virtual void SetLabel(const char* label, const char* key) = 0;
    virtual void StartTimer(int id, std::chrono::milliseconds period) = 0;
    virtual void KillTimer(int id) = 0;
};

// What the recorder reports, as the window hands it over on its own thread.
enum class RecorderReport { Failed, BufferFull, PlaybackDone };

class AudioTests {
public:
    // `makeRecorder` creates the recorder of one record test for a device; the listener is
    // the window's, which posts the reports to its thread and calls OnRecorderReport.
    using RecorderFactory = std::function<std::unique_ptr<media::SoundRecorder>(int device)>;

    AudioTests(AudioTestsView& view, app::RingtonePlayer* ringtones, RecorderFactory makeRecorder,
               std::string speakerTestFile);
    ~AudioTests();

    bool Running() const { return running_; }

    void SpeakerTest(int device);
    void RecordTest(int device);
    void PlayRingtone(const std::string& path, int device);
    void StopRingtone();
    void OnTimer(int id);
    void OnRecorderReport(RecorderReport report);

private:
    void StartRecording();
    void RecordingFailed();
    void EndRecordTest();

    AudioTestsView& view_;
    app::RingtonePlayer* ringtones_;
    RecorderFactory makeRecorder_;
    std::string speakerTestFile_;
    std::unique_ptr<media::SoundRecorder> recorder_;
    int recordDevice_ = 0;
    bool running_ = false;
    bool retried_ = false;
    bool ringtonePlaying_ = false;
};

}  // namespace dialer::ui
