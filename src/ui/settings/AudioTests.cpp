/*
 * Runs the settings window's speaker, record and ringtone tests as a small state machine. Button
 * calls start a test, and the view's timer expiries and the recorder's reports, handed back on the
 * window's thread, move it on. `running_` makes a second SpeakerTest or RecordTest return at once.
 * The speaker test ends on its one timer. The record test goes from the start timer to the
 * recorder, then ends on the timeout or on a report, with one retry after a failed start. A
 * playing ringtone keeps `running_` set until StopRingtone.
 */
#include "ui/settings/AudioTests.h"

namespace dialer::ui {

namespace {

// In order: how long the test file plays, the wait before the recorder starts, the wait before the
// one retry, and the limit after which the record test ends even without PlaybackDone.
constexpr std::chrono::milliseconds kSpeakerTestTime(5000);
constexpr std::chrono::milliseconds kRecordStartDelay(500);
constexpr std::chrono::milliseconds kRecordRetryDelay(600);
constexpr std::chrono::milliseconds kRecordTimeout(9000);

constexpr const char* kSpeakerLabel = "SP_STATUS_LABEL";
constexpr const char* kRecordLabel = "RECORD_STATUS_LABEL";

}  // namespace

AudioTests::AudioTests(AudioTestsView& view, app::RingtonePlayer* ringtones,
                       RecorderFactory makeRecorder, std::string speakerTestFile)
    : view_(view),
      ringtones_(ringtones),
      makeRecorder_(std::move(makeRecorder)),
      speakerTestFile_(std::move(speakerTestFile)) {}

// `running_` is set by every test, so a record test still in progress also stops the player here.
AudioTests::~AudioTests() {
    if (ringtones_ != nullptr && (running_ || ringtonePlaying_)) {
        ringtones_->Stop();
    }
}

// The test buttons are disabled before the player starts. Without a player the 5 s timer still
// runs, so the label and buttons come back the same way.
void AudioTests::SpeakerTest(int device) {
    if (running_) {
        return;
    }
    view_.SetTestButtonsEnabled(false);
    view_.SetLabel(kSpeakerLabel, "SP_TEST_STATUS_LABEL2");
    running_ = true;
    if (ringtones_ != nullptr) {
        ringtones_->PlayTestFile(speakerTestFile_, device);
    }
    view_.StartTimer(kSpeakerTestTimer, kSpeakerTestTime);
}

// `retried_` is cleared so each new record test gets its own retry. `running_` is set only in
// StartRecording, once timer 211 fires and uses `recordDevice_`.
void AudioTests::RecordTest(int device) {
    if (running_) {
        return;
    }
    recordDevice_ = device;
    retried_ = false;
    view_.SetLabel(kRecordLabel, "RECORD_STATUS_LABEL2");
    view_.SetTestButtonsEnabled(false);
    view_.StartTimer(kRecordStartTimer, kRecordStartDelay);
}

// Sets `running_`, so while a ringtone plays no speaker or record test starts and the dialog's OK
// and Cancel do nothing.
void AudioTests::PlayRingtone(const std::string& path, int device) {
    if (ringtones_ == nullptr) {
        return;
    }
    if (ringtonePlaying_) {
        ringtones_->Stop();  // another ringtone was chosen
    }
    running_ = true;
    ringtonePlaying_ = true;
    ringtones_->Play(path, device);
    view_.SetRingtoneButtons(false, true);
}

// Clears both flags and turns the buttons back to play on, stop off, whether or not a ringtone was
// playing.
void AudioTests::StopRingtone() {
    if (ringtones_ != nullptr) {
        ringtones_->Stop();
    }
    running_ = false;
    ringtonePlaying_ = false;
    view_.SetRingtoneButtons(true, false);
}

// The view's timers repeat until killed, so each case kills its timer first. For the timeout
// timer, EndRecordTest does the kill. Ids of other timers are ignored.
void AudioTests::OnTimer(int id) {
    switch (id) {
        case kSpeakerTestTimer:
            view_.KillTimer(kSpeakerTestTimer);
            if (ringtones_ != nullptr) {
                ringtones_->Stop();
            }
            view_.SetTestButtonsEnabled(true);
            view_.SetLabel(kSpeakerLabel, "SP_TEST_STATUS_LABEL1");
            running_ = false;
            break;
        case kRecordStartTimer:
            view_.KillTimer(kRecordStartTimer);
            StartRecording();
            break;
        case kRecordTimeoutTimer:
            EndRecordTest();
            break;
        default:
            break;
    }
}

// A missing factory, a null recorder or a StartRecording result other than 1 all count as a failed
// start.
void AudioTests::StartRecording() {
    view_.SetTestButtonsEnabled(false);
    running_ = true;
    recorder_ = makeRecorder_ ? makeRecorder_(recordDevice_) : nullptr;
    if (recorder_ && recorder_->StartRecording(recordDevice_) == 1) {
        view_.StartTimer(kRecordTimeoutTimer, kRecordTimeout);
        return;
    }
    RecordingFailed();
}

// The first failure is retried after 600 ms; the second ends the test.
void AudioTests::RecordingFailed() {
    // The timeout is killed and the recorder dropped first, so a late timer or report of this
    // attempt finds nothing to act on. The retry reuses timer 211, so OnTimer goes through
    // StartRecording again with the same device.
    view_.KillTimer(kRecordTimeoutTimer);
    recorder_.reset();
    if (!retried_) {
        retried_ = true;
        view_.StartTimer(kRecordStartTimer, kRecordRetryDelay);
        return;
    }
    view_.SetTestButtonsEnabled(true);
    running_ = false;
    view_.SetLabel(kRecordLabel, "RECORD_STATUS_LABEL1");
}

// BufferFull stops the recording and plays it back on the same recorder. The test then ends on
// PlaybackDone or on the 9 s timeout, whichever comes first.
void AudioTests::OnRecorderReport(RecorderReport report) {
    if (!recorder_) {
        return;  // a report of a test that has ended
    }
    switch (report) {
        case RecorderReport::Failed:
            RecordingFailed();
            break;
        case RecorderReport::BufferFull:
            recorder_->StopRecording();
            view_.SetLabel(kRecordLabel, "RECORD_STATUS_LABEL3");
            recorder_->PlayRecording();
            break;
        case RecorderReport::PlaybackDone:
            EndRecordTest();
            break;
    }
}

// Reached from the timeout and from PlaybackDone. The kill at the end keeps the timeout from
// firing after a PlaybackDone.
void AudioTests::EndRecordTest() {
    recorder_.reset();  // stops recording and playback
    view_.SetTestButtonsEnabled(true);
    running_ = false;
    view_.SetLabel(kRecordLabel, "RECORD_STATUS_LABEL1");
    view_.KillTimer(kRecordTimeoutTimer);
}

}  // namespace dialer::ui
