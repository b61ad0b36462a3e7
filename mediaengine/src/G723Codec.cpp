// G.723.1 at 6.3 kbit/s through libavcodec: 24-byte frames of 30 ms. The two low bits of a
// frame's first byte give its kind (6.3 kbit/s, 5.3 kbit/s, SID, untransmitted) and so its
// length; the decoder takes all four. libavcodec is opened when the first coder is made.

#include <array>
#include <cstring>

#include "AvCodecLibrary.h"
#include "Codec.h"
#include "CodecTypes.h"

namespace dialer::mediaengine {

namespace {

// Samples per frame both ways: Encode accepts only whole multiples of it, and every frame kind
// decodes into this many samples.
constexpr std::size_t kFrameSamples = 240;
// Frame lengths indexed by the two low bits of a frame's first byte, in the order of the kinds
// listed above; for example a first byte of 0x81 gives index 1, a 20-byte frame.
constexpr std::array<std::size_t, 4> kFrameBytes = {24, 20, 4, 1};

// A codec context with its frame and packet, freed together.
class AvCoder {
public:
    // `av` is a loaded library's entry points.
    AvCoder(const AvCodecApi& av, bool encoder) : av_(av) {
        // If the library has no G.723.1 coder of the wanted direction, every pointer stays null
        // and ready_ stays false.
        const AVCodec* codec = encoder ? av.avcodec_find_encoder(AV_CODEC_ID_G723_1)
                                       : av.avcodec_find_decoder(AV_CODEC_ID_G723_1);
        if (codec == nullptr) {
            return;
        }
        context_ = av.avcodec_alloc_context3(codec);
        frame_ = av.av_frame_alloc();
        packet_ = av.av_packet_alloc();
        // Any failed allocation leaves ready_ false, so Encode returns false and Decode yields
        // silence; the destructor still releases the pointers that were allocated.
        if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
            return;
        }
        // These parameters must be set before avcodec_open2, which reads them; the bit rate of
        // 6300 selects the 6.3 kbit/s mode.
        context_->sample_rate = kVoiceRate;
        av.av_channel_layout_default(&context_->ch_layout, 1);
        context_->sample_fmt = AV_SAMPLE_FMT_S16;
        context_->bit_rate = 6300;
        // Ready only when the open succeeds; a half-built coder is kept but never used.
        ready_ = av.avcodec_open2(context_, codec, nullptr) == 0;
    }
    ~AvCoder() {
        av_.av_packet_free(&packet_);
        av_.av_frame_free(&frame_);
        av_.avcodec_free_context(&context_);
    }
    AvCoder(const AvCoder&) = delete;
    AvCoder& operator=(const AvCoder&) = delete;

    bool Ready() const { return ready_; }
    const AvCodecApi& Av() const { return av_; }
    AVCodecContext* Context() { return context_; }
    AVFrame* Frame() { return frame_; }
    AVPacket* Packet() { return packet_; }

private:
    // A reference, so the library's entry points must outlive every coder made from them.
    const AvCodecApi& av_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool ready_ = false;
};

class G723Encoder final : public Encoder {
public:
    explicit G723Encoder(const AvCodecApi& av) : coder_(av, true) {}

    bool Encode(std::span<const std::int16_t> samples,
                std::vector<std::uint8_t>& payload) override {
        // Input must be whole 30 ms frames: 480 samples make two frames, while 160 samples give
        // 160 % 240 = 80 and are refused with nothing written.
        if (!coder_.Ready() || samples.size() % kFrameSamples != 0) {
            return false;
        }
        const AvCodecApi& av = coder_.Av();
        AVFrame* frame = coder_.Frame();
        // data[0] is null until av_frame_get_buffer has run, so this branch runs on the first
        // Encode only.
        if (frame->data[0] == nullptr) {
            // One buffer for the whole call: nothing is allocated frame by frame.
            frame->nb_samples = static_cast<int>(kFrameSamples);
            frame->format = AV_SAMPLE_FMT_S16;
            frame->sample_rate = kVoiceRate;
            av.av_channel_layout_default(&frame->ch_layout, 1);
            if (av.av_frame_get_buffer(frame, 0) != 0) {
                return false;
            }
        }
        for (std::size_t at = 0; at < samples.size(); at += kFrameSamples) {
            // The encoder may still hold a reference to the buffer from the previous frame; this
            // gives the frame a buffer of its own before it is overwritten.
            if (av.av_frame_make_writable(frame) != 0) {
                return false;
            }
            // Copies one frame: 240 samples of 2 bytes, 480 bytes.
            std::memcpy(frame->data[0], samples.data() + at, kFrameSamples * sizeof(std::int16_t));
            if (av.avcodec_send_frame(coder_.Context(), frame) != 0) {
                return false;
            }
            AVPacket* packet = coder_.Packet();
            // Drains every packet the encoder has ready, appending their bytes back to back; any
            // nonzero result, including the one that means more input is needed, ends the loop.
            while (av.avcodec_receive_packet(coder_.Context(), packet) == 0) {
                payload.insert(payload.end(), packet->data, packet->data + packet->size);
                av.av_packet_unref(packet);
            }
        }
        return true;
    }

private:
    AvCoder coder_;
};

class G723Decoder final : public Decoder {
public:
    explicit G723Decoder(const AvCodecApi& av) : coder_(av, false) {}

    std::optional<FrameSize> NextFrame(std::span<const std::uint8_t> payload) const override {
        if (payload.empty()) {
            return std::nullopt;
        }
        // Only the first byte decides the length: a first byte of 0x02 marks a 4-byte SID frame,
        // which still decodes into 240 samples.
        const std::size_t bytes = kFrameBytes[payload[0] & 3];
        // A frame cut short by the end of the payload is not decoded.
        if (payload.size() < bytes) {
            return std::nullopt;
        }
        return FrameSize{bytes, kFrameSamples};
    }

    void Decode(std::span<const std::uint8_t> frame, std::span<std::int16_t> out) override {
        // Zeroed first, so every early return and any part the decoder leaves unfilled play as
        // silence.
        std::fill(out.begin(), out.end(), 0);
        if (!coder_.Ready() || frame.empty()) {
            return;
        }
        const AvCodecApi& av = coder_.Av();
        AVPacket* packet = coder_.Packet();
        // Drops any reference left on the packet before av_new_packet gives it a fresh buffer.
        av.av_packet_unref(packet);
        if (av.av_new_packet(packet, static_cast<int>(frame.size())) != 0) {
            return;
        }
        std::memcpy(packet->data, frame.data(), frame.size());
        const int sent = av.avcodec_send_packet(coder_.Context(), packet);
        // The packet is released as soon as it is sent, whether or not it was accepted.
        av.av_packet_unref(packet);
        if (sent != 0) {
            // A frame the decoder rejects is concealed instead of played.
            Conceal(out);
            return;
        }
        AVFrame* decoded = coder_.Frame();
        std::size_t written = 0;
        while (av.avcodec_receive_frame(coder_.Context(), decoded) == 0) {
            const auto count = static_cast<std::size_t>(decoded->nb_samples);
            const bool mono16 =
                decoded->format == AV_SAMPLE_FMT_S16 || decoded->format == AV_SAMPLE_FMT_S16P;
            // Only 16-bit output is copied, and only while out has room; samples beyond out.size()
            // are dropped, but every frame is still unreferenced.
            if (mono16 && written < out.size()) {
                const std::size_t take = std::min(count, out.size() - written);
                std::memcpy(out.data() + written, decoded->data[0], take * sizeof(std::int16_t));
                written += take;
            }
            av.av_frame_unref(decoded);
        }
        Remember(out);
    }

private:
    AvCoder coder_;
};

class G723Type final : public CodecType {
public:
    explicit G723Type(AvCodecLibrary& library) : library_(library) {}

    const CodecDescription& Description() const override { return description_; }
    bool Available() const override { return library_.Available(); }
    // Loads the library ahead of use; Available only reports whether it can be loaded.
    bool Prepare() const override { return library_.Load() != nullptr; }
    std::unique_ptr<Encoder> MakeEncoder() const override {
        // Each coder loads the library if needed and is null when that fails, so callers must
        // check for a missing coder.
        const AvCodecApi* av = library_.Load();
        return av != nullptr ? std::make_unique<G723Encoder>(*av) : nullptr;
    }
    std::unique_ptr<Decoder> MakeDecoder() const override {
        const AvCodecApi* av = library_.Load();
        return av != nullptr ? std::make_unique<G723Decoder>(*av) : nullptr;
    }

private:
    AvCodecLibrary& library_;
    CodecDescription description_{"G.723", 4, kVoiceRate, 240, 240, 240, 720, 6300};
};

}  // namespace

std::unique_ptr<CodecType> MakeG723Type(AvCodecLibrary& library) {
    return std::make_unique<G723Type>(library);
}

}  // namespace dialer::mediaengine
