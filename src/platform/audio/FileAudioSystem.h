#pragma once

// The file and null backends. A stream runs on its own thread in real time: every block
// it reads the next samples of the input WAV file (silence without one, or once it has
// ended), hands them to the callback and appends what the callback played to the output
// WAV file. When the thread falls behind (a loaded machine) it catches up block by block,
// so the files never lose samples. The output file is complete once the stream is closed.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/audio/AudioSystem.h"

namespace dialer::platform::audio {

struct FileAudioOptions {
    std::filesystem::path input;   // empty: no microphone file
    std::filesystem::path output;  // empty: the speaker plays into nothing
    bool listDevice = true;        // false: the null backend (no devices)
};

class FileAudioSystem final : public AudioSystem {
public:
    // The name of the one device of the file backend (both directions).
    static constexpr const char* kDeviceName = "WAV file";

    explicit FileAudioSystem(FileAudioOptions options);
    static std::unique_ptr<FileAudioSystem> Null();

    std::string_view BackendName() const override;
    std::vector<DeviceInfo> Devices() override;
    int PreferredSampleRate(const StreamConfig& config) override;
    std::unique_ptr<AudioStream> OpenStream(const StreamConfig& config, BlockCallback callback,
                                            int* error) override;

    // What the streams of this backend have done so far, for tests and tools.
    std::uint64_t PlayedFrames() const;  // frames handed to the speaker since the last open
    bool InputFinished() const;          // the input file has been played to its end
    // Waits until the speaker has played `frames` frames; false on time-out.
    bool WaitForPlayedFrames(std::uint64_t frames, std::chrono::milliseconds timeout) const;
    // When the latest stream handed out its first block (steady clock).
    std::chrono::steady_clock::time_point StreamStart() const;

private:
    friend class FileAudioStream;
    void ReportProgress(std::uint64_t played, bool inputFinished);
    void ReportStart(std::chrono::steady_clock::time_point start);

    FileAudioOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable progress_;
    std::uint64_t playedFrames_ = 0;
    bool inputFinished_ = false;
    std::chrono::steady_clock::time_point streamStart_{};
};

}  // namespace dialer::platform::audio
