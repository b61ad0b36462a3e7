#pragma once

// libavcodec and libavutil, opened on first use. Linking them would map their whole
// dependency tree (video codecs, graphics and TLS libraries) into every process, whether
// or not a call ever uses G.723.1; opening them only when a G.723.1 coder is made keeps
// an idle phone small.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <mutex>
#include <string>

namespace dialer::mediaengine {

// The entry points the engine uses, with the signatures of the headers it was built with.
#define DIALER_AVCODEC_FUNCTIONS(X) \
    X(avcodec_find_encoder)         \
    X(avcodec_find_decoder)         \
    X(avcodec_alloc_context3)       \
    X(avcodec_open2)                \
    X(avcodec_free_context)         \
    X(avcodec_send_frame)           \
    X(avcodec_receive_packet)       \
    X(avcodec_send_packet)          \
    X(avcodec_receive_frame)        \
    X(av_packet_alloc)              \
    X(av_packet_free)               \
    X(av_packet_unref)              \
    X(av_new_packet)
#define DIALER_AVUTIL_FUNCTIONS(X) \
    X(av_frame_alloc)              \
    X(av_frame_free)               \
    X(av_frame_unref)              \
    X(av_frame_get_buffer)         \
    X(av_frame_make_writable)      \
    X(av_channel_layout_default)   \
    X(av_log_set_level)

struct AvCodecApi {
#define DIALER_AV_POINTER(name) decltype(&::name) name = nullptr;
    DIALER_AVCODEC_FUNCTIONS(DIALER_AV_POINTER)
    DIALER_AVUTIL_FUNCTIONS(DIALER_AV_POINTER)
#undef DIALER_AV_POINTER
};

class AvCodecLibrary {
public:
    // The two libraries by file path (a missing or broken file fails Load).
    AvCodecLibrary(std::string codecPath, std::string utilPath);
    ~AvCodecLibrary();
    AvCodecLibrary(const AvCodecLibrary&) = delete;
    AvCodecLibrary& operator=(const AvCodecLibrary&) = delete;

    // Whether G.723.1 can be offered: the files exist and no load has failed. Opens nothing.
    bool Available() const;
    // Opens both libraries the first time; the entry points, or nothing with Error() set.
    const AvCodecApi* Load();
    std::string Error() const;

    // The libraries the build found, shared by the whole process and never closed.
    static AvCodecLibrary& Process();

private:
    const std::string codecPath_;
    const std::string utilPath_;
    mutable std::mutex mutex_;
    bool tried_ = false;
    void* codecHandle_ = nullptr;
    void* utilHandle_ = nullptr;
    AvCodecApi api_;
    std::string error_;
};

}  // namespace dialer::mediaengine
