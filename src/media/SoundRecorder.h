#pragma once

// The microphone test: records into a 50000-byte buffer from the chosen input device,
// reports when the buffer is full, plays the recording back on the same device and reports
// when the playback has ended. Opening and closing the devices happen on the recorder's
// own thread; the listener hears about it from there (and posts to its window).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/JobThread.h"
#include "media/SoundOutput.h"

namespace dialer::media {

class SoundRecorderListener {
public:
    virtual ~SoundRecorderListener() = default;
    // All may be called from any thread.
    virtual void OnRecordingFailed() = 0;  // after StartRecording returned 1
    virtual void OnBufferFull() = 0;
    virtual void OnPlaybackDone() = 0;
    virtual void ShowError(const std::string& text) = 0;
};

class SoundRecorder;

// Creates the recorder of one microphone test on a device, reporting to `listener`.
using MakeSoundRecorder =
    std::function<std::unique_ptr<SoundRecorder>(SoundRecorderListener& listener, int device)>;

class SoundRecorder {
public:
    static constexpr std::size_t kBufferBytes = 50000;

    SoundRecorder(platform::audio::AudioSystem& audio, SoundRecorderListener& listener, int device);
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    // 1 when recording is being started, 0 when the device cannot record. The formats are
    // tried in order (16-bit mono at 8000, 11025, 22050 and 44100 Hz) while the device
    // answers that a format is not supported; when none opens, the listener shows "Error
    // waveInOpen %d" ("... dev in use" for a busy device) and hears OnRecordingFailed.
    int StartRecording(int device);
    void StopRecording();
    void PlayRecording();
    void StopPlayback();

    bool Recording() const { return recording_; }
    bool Playing() const { return playing_; }
    // The rate of the recording (0 before one opened) and the bytes recorded so far.
    int RecordingRate() const;
    std::size_t RecordedBytes() const;
    // Waits until the operations so far have been carried out (tools and tests).
    bool Settle(std::chrono::milliseconds timeout);

private:
    void Open(int device);
    void Capture(std::span<const std::int16_t> input);

    platform::audio::AudioSystem& audio_;
    SoundRecorderListener& listener_;
    std::atomic<int> device_;
    std::atomic<bool> recording_{false};
    std::atomic<bool> playing_{false};
    mutable std::mutex mutex_;
    std::vector<std::int16_t> buffer_;  // what was recorded, at most kBufferBytes
    int rate_ = 0;
    bool fullReported_ = false;
    SoundOutput playback_;
    std::unique_ptr<platform::audio::AudioStream> stream_;  // owned by the thread
    JobThread thread_;  // last: stops before the members its jobs use
};

}  // namespace dialer::media
