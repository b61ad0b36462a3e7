/*
 * Stands in for an audio system whose single stream is run by hand. OpenStream stores the block
 * callback and hands back a PumpedStream. Pump calls that callback on zeroed input blocks and
 * appends what it writes to the played record. Destroying the stream calls Close, which frees the
 * slot for the next open. All state sits behind one mutex.
 */
#include "PumpedAudio.h"

#include <cerrno>

namespace dialer::media {

class PumpedStream final : public platform::audio::AudioStream {
public:
    PumpedStream(PumpedAudio& owner, int rate) : owner_(owner), rate_(rate) {}
    // The owner must outlive the stream, since destruction reaches back into it.
    ~PumpedStream() override { owner_.Close(); }
    int SampleRate() const override { return rate_; }

private:
    PumpedAudio& owner_;
    int rate_;
};

std::unique_ptr<platform::audio::AudioStream> PumpedAudio::OpenStream(
    const platform::audio::StreamConfig& config, platform::audio::BlockCallback callback,
    int* error) {
    std::lock_guard lock(mutex_);
    // A busy slot wins over a refused rate: when both hold, the error is EBUSY.
    if (refused_.contains(config.sampleRate) || callback_) {
        *error = callback_ ? EBUSY : EINVAL;
        return nullptr;
    }
    callback_ = std::move(callback);
    rate_ = config.sampleRate;
    blockFrames_ = config.blockFrames;
    ++opens_;
    return std::make_unique<PumpedStream>(*this, rate_);
}

void PumpedAudio::Close() {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
    rate_ = 0;
}

void PumpedAudio::Pump(int blocks) {
    std::lock_guard lock(mutex_);
    for (int block = 0; block < blocks && callback_; ++block) {
        // The input is all zeros, a silent microphone; out also starts zeroed, so a callback that
        // writes nothing adds silence.
        std::vector<std::int16_t> in(static_cast<std::size_t>(blockFrames_));
        std::vector<std::int16_t> out(in.size());
        callback_(in, out);
        played_.insert(played_.end(), out.begin(), out.end());
    }
}

std::vector<std::int16_t> PumpedAudio::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

int PumpedAudio::OpenRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

int PumpedAudio::BlockFrames() const {
    std::lock_guard lock(mutex_);
    return blockFrames_;
}

int PumpedAudio::Opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

}  // namespace dialer::media
