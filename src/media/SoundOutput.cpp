/*
 * Mixes several voices of 16-bit mono sound into one output stream that is opened on demand. Play,
 * Stop and the destructor post their work to thread_, so stream opening, loading through the
 * request's loader and resampling all happen there. Mix runs as the stream callback, and mutex_
 * guards the voices and streamRate_ that both sides touch. Each voice's sound is resampled to the
 * stream rate and cached per voice. A finished one-shot voice makes Mix post ReapEnded, which
 * calls its done callback on thread_, and CloseIfQuiet closes the stream when no voice is active.
 */
#include "media/SoundOutput.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cerrno>

namespace dialer::media {

namespace {

// A quiet device is closed after this long, so a quick series of key tones keeps it open.
constexpr std::chrono::milliseconds kCloseWhenQuiet(400);
constexpr int kBlocksPerSecond = 100;  // 10 ms blocks: a key tone starts within 10 ms
// Rates tried after the sound's own and the device's preferred one.
constexpr int kCommonRates[] = {48000, 44100, 16000, 8000};

}  // namespace

std::vector<std::int16_t> Resample(std::span<const std::int16_t> samples, int fromRate,
                                   int toRate) {
    // The same rate, a rate of zero or less, or no samples give an unchanged copy. A failed
    // resampler gives an empty vector, which Start then leaves inactive.
    if (fromRate == toRate || fromRate <= 0 || toRate <= 0 || samples.empty()) {
        return {samples.begin(), samples.end()};
    }
    int error = 0;
    SpeexResamplerState* state = speex_resampler_init(1, static_cast<spx_uint32_t>(fromRate),
                                                      static_cast<spx_uint32_t>(toRate), 5, &error);
    if (state == nullptr) {
        return {};
    }
    // Example: 8000 samples taken from 8000 Hz to 48000 Hz expect 48000 outputs. The 64-bit
    // product keeps the multiplication of long sounds from overflowing.
    const auto expected = static_cast<std::size_t>(static_cast<std::uint64_t>(samples.size()) *
                                                   static_cast<std::uint64_t>(toRate) /
                                                   static_cast<std::uint64_t>(fromRate));
    // The filter delays its output; silence fed after the end pushes the last samples out,
    // and the delay is dropped from the front.
    const auto inputDelay = static_cast<std::size_t>(speex_resampler_get_input_latency(state));
    const auto outputDelay = static_cast<std::size_t>(speex_resampler_get_output_latency(state));
    std::vector<std::int16_t> input(samples.begin(), samples.end());
    input.resize(input.size() + 2 * inputDelay, 0);
    std::vector<std::int16_t> output(expected + 2 * outputDelay + 16);
    auto inLength = static_cast<spx_uint32_t>(input.size());
    auto outLength = static_cast<spx_uint32_t>(output.size());
    // One call converts the whole padded input; the 16 spare output slots give the resampler room
    // beyond the expected count.
    speex_resampler_process_int(state, 0, input.data(), &inLength, output.data(), &outLength);
    speex_resampler_destroy(state);
    output.resize(outLength);
    const std::size_t skip = std::min(outputDelay, output.size());
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(skip));
    // Cutting to the expected length drops the tail of pushed-out silence.
    output.resize(std::min(output.size(), expected));
    return output;
}

// thread_ receives CloseIfQuiet together with the 400 ms quiet time.
SoundOutput::SoundOutput(platform::audio::AudioSystem& audio, std::size_t voices)
    : audio_(audio), voices_(voices), thread_([this] { CloseIfQuiet(); }, kCloseWhenQuiet) {}

SoundOutput::~SoundOutput() {
    // Closing the stream on thread_ keeps every stream operation on that one thread; the wait is
    // bounded at ten seconds.
    thread_.Post([this] { CloseStream(); });
    thread_.Settle(std::chrono::milliseconds(10000));
}

void SoundOutput::Play(std::size_t voice, SoundRequest request) {
    thread_.Post([this, voice, request = std::move(request)] { Start(voice, request); });
}

void SoundOutput::Stop(std::size_t voice) {
    thread_.Post([this, voice] {
        std::lock_guard lock(mutex_);
        if (voice < voices_.size()) {
            voices_[voice].active = false;
            // Clearing done means a stopped voice never has its callback run.
            voices_[voice].done = nullptr;
        }
    });
}

bool SoundOutput::Settle(std::chrono::milliseconds timeout) {
    return thread_.Settle(timeout);
}

int SoundOutput::StreamRate() const {
    std::lock_guard lock(mutex_);
    return streamRate_;
}

void SoundOutput::Start(std::size_t voice, const SoundRequest& request) {
    const auto fail = [&](SoundFailure failure) {
        if (request.failed) {
            request.failed(failure);
        }
    };
    if (voice >= voices_.size()) {
        // An unknown voice is ignored without calling failed.
        return;
    }
    {
        std::lock_guard lock(mutex_);
        voices_[voice].active = false;  // cut what played, whatever follows
        voices_[voice].done = nullptr;
    }
    const auto devices = audio_.Devices();
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& info) {
        return info.index == request.device;
    });
    if (device == devices.end() || device->outputChannels < 1) {
        fail(SoundFailure::NoDevice);
        return;
    }
    // The loader runs here on thread_, so decoding a file does not hold up the caller of Play.
    const std::shared_ptr<const Samples> sound = request.sound ? request.sound() : nullptr;
    if (!sound || sound->rate <= 0 || sound->samples.empty()) {
        fail(SoundFailure::NoSound);
        return;
    }
    // A stream already open on the same device is kept even when the new sound has another rate;
    // the sound is resampled to the stream's rate instead.
    if (stream_ && streamDevice_ != request.device) {
        CloseStream();
    }
    if (!stream_ && !OpenStream(request.device, sound->rate)) {
        fail(SoundFailure::OpenFailed);
        return;
    }
    auto samples = AtStreamRate(voice, sound);
    std::lock_guard lock(mutex_);
    Voice& target = voices_[voice];
    target.samples = std::move(samples);
    target.position = 0;
    target.loop = request.loop;
    target.done = request.done;
    // Mix relies on every active voice having samples: with an empty vector, its copy loop would
    // make no progress.
    target.active = !target.samples->empty();
}

bool SoundOutput::OpenStream(int device, int rate) {
    platform::audio::StreamConfig config;
    config.outputDevice = device;
    std::vector<int> rates{rate};
    // Example: a 44100 Hz sound on a device that prefers 48000 tries 44100, 48000, 16000 and 8000;
    // the repeated 48000 is skipped.
    const int preferred = audio_.PreferredSampleRate(config);
    rates.push_back(preferred);
    rates.insert(rates.end(), std::begin(kCommonRates), std::end(kCommonRates));
    std::vector<int> tried;
    for (const int candidate : rates) {
        if (candidate <= 0 || std::find(tried.begin(), tried.end(), candidate) != tried.end()) {
            continue;
        }
        tried.push_back(candidate);
        config.sampleRate = candidate;
        // Blocks of 10 ms: 480 frames at 48000 Hz, 80 frames at 8000 Hz.
        config.blockFrames = std::max(1, candidate / kBlocksPerSecond);
        int error = 0;
        {
            std::lock_guard lock(mutex_);
            streamRate_ = candidate;  // the callback may run before OpenStream returns
        }
        stream_ = audio_.OpenStream(
            config,
            [this](std::span<const std::int16_t>, std::span<std::int16_t> output) { Mix(output); },
            &error);
        if (stream_) {
            streamDevice_ = device;
            return true;
        }
        if (error == ENODEV || error == EBUSY) {
            break;  // another rate will not help
        }
    }
    std::lock_guard lock(mutex_);
    // A rate of zero marks that no stream is open.
    streamRate_ = 0;
    return false;
}

void SoundOutput::CloseStream() {
    stream_.reset();  // joins the stream's callbacks
    streamDevice_ = -1;
    {
        std::lock_guard lock(mutex_);
        streamRate_ = 0;
        for (Voice& voice : voices_) {
            // The done callbacks of the cut voices are dropped, not called.
            voice.active = false;
            voice.done = nullptr;
        }
    }
}

std::shared_ptr<const std::vector<std::int16_t>> SoundOutput::AtStreamRate(
    std::size_t voice, const std::shared_ptr<const Samples>& sound) {
    const int rate = StreamRate();
    if (converted_.size() < voices_.size()) {
        converted_.resize(voices_.size());
    }
    Converted& cache = converted_[voice];
    // The cache is keyed by the sound's pointer and the stream rate, so replaying the same sound
    // at the same rate skips resampling.
    if (cache.source != sound || cache.rate != rate) {
        cache.source = sound;
        cache.rate = rate;
        // At an equal rate, the aliasing shared_ptr points into the sound's own samples and keeps
        // the whole sound alive, with no copy.
        cache.samples = sound->rate == rate ? std::shared_ptr<const std::vector<std::int16_t>>(
                                                  sound, &sound->samples)
                                            : std::make_shared<const std::vector<std::int16_t>>(
                                                  Resample(sound->samples, sound->rate, rate));
    }
    return cache.samples;
}

void SoundOutput::Mix(std::span<std::int16_t> output) {
    std::lock_guard lock(mutex_);
    bool ended = false;
    for (Voice& voice : voices_) {
        std::size_t at = 0;
        while (voice.active && at < output.size()) {
            const std::vector<std::int16_t>& samples = *voice.samples;
            // Example: a looping 300-sample sound filling a 480-frame block copies 300 samples,
            // wraps to the start, then copies 180.
            const std::size_t count = std::min(output.size() - at, samples.size() - voice.position);
            for (std::size_t i = 0; i < count; ++i) {
                const int sum = output[at + i] + samples[voice.position + i];
                // Sums saturate at the 16-bit range instead of wrapping.
                output[at + i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
            }
            at += count;
            voice.position += count;
            if (voice.position == samples.size()) {
                voice.position = 0;
                if (!voice.loop) {
                    voice.active = false;
                    // Only voices that have a done callback need reaping.
                    ended = ended || static_cast<bool>(voice.done);
                }
            }
        }
    }
    // reapPosted_ keeps at most one ReapEnded waiting on thread_, however many blocks end voices
    // before it runs.
    if (ended && !reapPosted_) {
        reapPosted_ = true;
        thread_.Post([this] { ReapEnded(); });
    }
}

void SoundOutput::ReapEnded() {
    std::vector<std::function<void()>> ended;
    {
        std::lock_guard lock(mutex_);
        reapPosted_ = false;
        for (Voice& voice : voices_) {
            if (!voice.active && voice.done) {
                ended.push_back(std::move(voice.done));
                voice.done = nullptr;
            }
        }
    }
    // The callbacks run after the lock is released, so a callback that reaches mutex_ again does
    // not deadlock.
    for (const auto& done : ended) {
        done();
    }
}

void SoundOutput::CloseIfQuiet() {
    {
        std::lock_guard lock(mutex_);
        // Any active voice keeps the stream open.
        if (std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; })) {
            return;
        }
    }
    if (stream_) {
        CloseStream();
    }
}

}  // namespace dialer::media
