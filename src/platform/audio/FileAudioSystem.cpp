/*
 * Implements the file and null audio backends: OpenStream opens the WAV files, picks the rate and
 * starts a FileAudioStream, whose thread reads a block from the input file, calls the callback,
 * writes its output and reports the frame count back to the FileAudioSystem. That system keeps the
 * progress under its mutex, so other threads can read it or wait for a frame count. The system
 * must outlive its streams, which keep a reference to it.
 */
#include "platform/audio/FileAudioSystem.h"

#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/SoundFileLibrary.h"

namespace dialer::platform::audio {

namespace {

// The rate used when there is no readable input file and the config names none.
constexpr int kDefaultRate = 8000;

// An open WAV file closed with the object.
class SoundFile {
public:
    SoundFile() = default;
    SoundFile(const SoundFileApi* api, SNDFILE* file, const SF_INFO& info)
        : api_(api), file_(file), info_(info) {}
    // Moving takes the handle and leaves the source null, so only one of the two objects closes
    // it.
    SoundFile(SoundFile&& other) noexcept
        : api_(other.api_), file_(std::exchange(other.file_, nullptr)), info_(other.info_) {}
    SoundFile& operator=(SoundFile&& other) noexcept {
        if (this != &other) {
            Close();
            api_ = other.api_;
            file_ = std::exchange(other.file_, nullptr);
            info_ = other.info_;
        }
        return *this;
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile() { Close(); }
    void Close() {
        if (file_ != nullptr) {
            api_->sf_close(file_);
            file_ = nullptr;
        }
    }

    static SoundFile OpenForReading(const std::filesystem::path& path) {
        // When the sound-file library cannot be loaded the result is a closed file, with no
        // message printed here.
        const SoundFileApi* api = SoundFiles();
        if (api == nullptr) {
            return {};
        }
        SF_INFO info{};
        SNDFILE* file = api->sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            // sf_strerror(nullptr) gives the error of the last failed open.
            std::fprintf(stderr, "audio: cannot read %s: %s\n", path.c_str(),
                         api->sf_strerror(nullptr));
            return {};
        }
        return SoundFile(api, file, info);
    }

    static SoundFile OpenForWriting(const std::filesystem::path& path, int rate) {
        const SoundFileApi* api = SoundFiles();
        if (api == nullptr) {
            return {};
        }
        SF_INFO info{};
        // In write mode libsndfile takes the format from these fields: mono 16-bit PCM WAV at the
        // stream's rate.
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = api->sf_open(path.c_str(), SFM_WRITE, &info);
        if (file == nullptr) {
            std::fprintf(stderr, "audio: cannot write %s: %s\n", path.c_str(),
                         api->sf_strerror(nullptr));
            return {};
        }
        return SoundFile(api, file, info);
    }

    bool IsOpen() const { return file_ != nullptr; }
    int Rate() const { return info_.samplerate; }

    // Reads up to out.size() mono frames (channels mixed down); the count read.
    std::size_t ReadMono(std::span<std::int16_t> out, std::vector<std::int16_t>& scratch) {
        const auto channels = static_cast<std::size_t>(info_.channels);
        if (channels == 1) {  // nothing to mix
            const sf_count_t read =
                api_->sf_readf_short(file_, out.data(), static_cast<sf_count_t>(out.size()));
            return read > 0 ? static_cast<std::size_t>(read) : 0;
        }
        // The caller's scratch vector holds the interleaved frames and keeps its capacity between
        // blocks.
        scratch.resize(out.size() * channels);
        const sf_count_t read =
            api_->sf_readf_short(file_, scratch.data(), static_cast<sf_count_t>(out.size()));
        const std::size_t frames = read > 0 ? static_cast<std::size_t>(read) : 0;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            int sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                sum += scratch[frame * channels + channel];
            }
            // Channels are averaged with truncation toward zero: a stereo frame of 1000 and -201
            // becomes 399.
            out[frame] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
        }
        return frames;
    }

    void Write(std::span<const std::int16_t> samples) {
        api_->sf_writef_short(file_, samples.data(), static_cast<sf_count_t>(samples.size()));
    }

private:
    const SoundFileApi* api_ = nullptr;
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
};

int InputRate(const std::filesystem::path& input) {
    // Opens the file only to read its header; an empty path, a missing library or an unreadable
    // file give 8000.
    const SoundFileApi* api = input.empty() ? nullptr : SoundFiles();
    if (api == nullptr) {
        return kDefaultRate;
    }
    SF_INFO info{};
    SNDFILE* file = api->sf_open(input.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return kDefaultRate;
    }
    api->sf_close(file);
    return info.samplerate;
}

}  // namespace

class FileAudioStream final : public AudioStream {
public:
    FileAudioStream(FileAudioSystem& owner, SoundFile input, SoundFile output, int rate,
                    int blockFrames, BlockCallback callback)
        : owner_(owner),
          input_(std::move(input)),
          output_(std::move(output)),
          rate_(rate),
          blockFrames_(static_cast<std::size_t>(blockFrames)),
          callback_(std::move(callback)) {
        thread_ = std::thread([this] { Run(); });
    }

    ~FileAudioStream() override {
        {
            // Set under the lock so the thread cannot miss it between its check and its wait; the
            // join then guarantees the callback has returned.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    int SampleRate() const override { return rate_; }

private:
    void Run() {
        using Clock = std::chrono::steady_clock;
        // Block length in time: 160 frames at 8000 Hz is 20 ms.
        const auto blockDuration = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(blockFrames_) / rate_));
        std::vector<std::int16_t> in(blockFrames_);
        std::vector<std::int16_t> out(blockFrames_);
        std::vector<std::int16_t> scratch;
        std::uint64_t played = 0;
        bool inputFinished = !input_.IsOpen();
        const Clock::time_point start = Clock::now();
        // The start time is published before the first block runs.
        owner_.ReportStart(start);
        // Deadlines advance by fixed steps from the start, so a late block does not shift later
        // ones; blocks that fall behind run back to back until caught up.
        Clock::time_point next = start;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (Clock::now() < next) {
                // The predicate ends the wait early when the destructor sets stopping_; the loop
                // then re-checks both conditions.
                wake_.wait_until(lock, next, [this] { return stopping_; });
                continue;
            }
            // The lock is released around the callback and file work so the destructor can set
            // stopping_ meanwhile.
            lock.unlock();
            std::size_t read = 0;
            if (!inputFinished) {
                read = input_.ReadMono(in, scratch);
                // A short read marks the end of the input; later blocks skip reading and stay
                // silent.
                inputFinished = read < blockFrames_;
            }
            // Pads a short read with silence: reading 100 of 160 frames zeroes the last 60.
            std::fill(in.begin() + static_cast<std::ptrdiff_t>(read), in.end(), 0);
            // Cleared each block so a callback that writes nothing plays silence.
            std::fill(out.begin(), out.end(), 0);
            callback_(in, out);
            if (output_.IsOpen()) {
                output_.Write(out);
            }
            played += blockFrames_;
            owner_.ReportProgress(played, inputFinished);
            next += blockDuration;
            lock.lock();
        }
    }

    FileAudioSystem& owner_;
    SoundFile input_;
    SoundFile output_;
    int rate_;
    std::size_t blockFrames_;
    BlockCallback callback_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

FileAudioSystem::FileAudioSystem(FileAudioOptions options) : options_(std::move(options)) {}

std::unique_ptr<FileAudioSystem> FileAudioSystem::Null() {
    return std::make_unique<FileAudioSystem>(FileAudioOptions{{}, {}, false});
}

std::string_view FileAudioSystem::BackendName() const {
    // listDevice is what tells the file backend from the null one, whose options carry no files.
    return options_.listDevice ? "file" : "null";
}

std::vector<DeviceInfo> FileAudioSystem::Devices() {
    if (!options_.listDevice) {
        return {};
    }
    // One device at index 0 that both records and plays, at the input file's rate.
    return {DeviceInfo{0, kDeviceName, 1, 1, InputRate(options_.input)}};
}

int FileAudioSystem::PreferredSampleRate(const StreamConfig&) {
    return InputRate(options_.input);
}

std::unique_ptr<AudioStream> FileAudioSystem::OpenStream(const StreamConfig& config,
                                                         BlockCallback callback, int* error) {
    const auto fail = [error](int code) -> std::unique_ptr<AudioStream> {
        if (error != nullptr) {
            *error = code;
        }
        return nullptr;
    };
    const bool namedDevice = config.inputDevice.has_value() || config.outputDevice.has_value();
    // A named device must be index 0 of the file backend; the null backend lists none, so any
    // named device fails with ENODEV.
    if (namedDevice && (!options_.listDevice || config.inputDevice.value_or(0) != 0 ||
                        config.outputDevice.value_or(0) != 0)) {
        return fail(ENODEV);
    }
    if (config.blockFrames <= 0 || !callback) {
        return fail(EINVAL);
    }
    SoundFile input;
    if (!options_.input.empty()) {
        input = SoundFile::OpenForReading(options_.input);
    }
    // Example: sampleRate 0 with a 16000 Hz input runs at 16000; sampleRate 8000 with that input
    // fails below with EINVAL.
    const int rate =
        config.sampleRate > 0 ? config.sampleRate : (input.IsOpen() ? input.Rate() : kDefaultRate);
    if (input.IsOpen() && input.Rate() != rate) {
        return fail(EINVAL);  // the file backend does not resample
    }
    SoundFile output;
    if (!options_.output.empty()) {
        output = SoundFile::OpenForWriting(options_.output, rate);
        // An unreadable input only means silence, but an output that cannot be opened fails the
        // stream.
        if (!output.IsOpen()) {
            return fail(EACCES);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Reset before the new thread starts, so the new stream's counts begin at zero rather than
        // at an earlier stream's.
        playedFrames_ = 0;
        inputFinished_ = false;
    }
    return std::make_unique<FileAudioStream>(*this, std::move(input), std::move(output), rate,
                                             config.blockFrames, std::move(callback));
}

void FileAudioSystem::ReportProgress(std::uint64_t played, bool inputFinished) {
    {
        std::lock_guard lock(mutex_);
        playedFrames_ = played;
        inputFinished_ = inputFinished;
    }
    // Waiters in WaitForPlayedFrames are woken after each block.
    progress_.notify_all();
}

void FileAudioSystem::ReportStart(std::chrono::steady_clock::time_point start) {
    std::lock_guard lock(mutex_);
    streamStart_ = start;
}

std::uint64_t FileAudioSystem::PlayedFrames() const {
    std::lock_guard lock(mutex_);
    return playedFrames_;
}

bool FileAudioSystem::InputFinished() const {
    std::lock_guard lock(mutex_);
    return inputFinished_;
}

bool FileAudioSystem::WaitForPlayedFrames(std::uint64_t frames,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // True at once when the count is already reached; false when the timeout passes first.
    return progress_.wait_for(lock, timeout, [&] { return playedFrames_ >= frames; });
}

std::chrono::steady_clock::time_point FileAudioSystem::StreamStart() const {
    std::lock_guard lock(mutex_);
    return streamStart_;
}

}  // namespace dialer::platform::audio
