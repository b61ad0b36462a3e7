/*
 * Opens libavcodec and libavutil with dlopen on the first Load and fills one AvCodecApi table from
 * the two entry-point lists. It remembers the outcome, so later calls to Load and Available only
 * report it. Error keeps the first loader message. One mutex serialises all three calls, and
 * Process gives the process-wide instance built from the build's library directory and major
 * versions.
 */
#include "AvCodecLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include "Log.h"

#define DIALER_AV_TEXT(x) #x
// The major version is macro-expanded before it is stringised, so stem "avcodec" with major N
// gives "/libavcodec.so.N", with the library directory literal prepended.
#define DIALER_AV_SONAME(stem, major) "/lib" stem ".so." DIALER_AV_TEXT(major)

namespace dialer::mediaengine {

namespace {

// The dynamic loader's last message, or a fallback.
std::string LoaderError(const char* fallback) {
    // dlerror returns null when no loader error is pending.
    const char* message = dlerror();
    return message != nullptr ? message : fallback;
}

template <typename Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) {
        error = LoaderError("missing symbol");
        return false;
    }
    return true;
}

}  // namespace

AvCodecLibrary::AvCodecLibrary(std::string codecPath, std::string utilPath)
    : codecPath_(std::move(codecPath)), utilPath_(std::move(utilPath)) {}

AvCodecLibrary::~AvCodecLibrary() {
    if (codecHandle_ != nullptr) {
        dlclose(codecHandle_);
    }
    if (utilHandle_ != nullptr) {
        dlclose(utilHandle_);
    }
}

bool AvCodecLibrary::Available() const {
    std::lock_guard lock(mutex_);
    // Once Load has run, its cached outcome decides; before that only the readability of the files
    // is checked.
    if (tried_) {
        return error_.empty();
    }
    return access(codecPath_.c_str(), R_OK) == 0 && access(utilPath_.c_str(), R_OK) == 0;
}

const AvCodecApi* AvCodecLibrary::Load() {
    std::lock_guard lock(mutex_);
    if (tried_) {
        return error_.empty() ? &api_ : nullptr;
    }
    tried_ = true;
    // libavcodec first: it brings the libavutil it was linked against.
    codecHandle_ = dlopen(codecPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    utilHandle_ =
        codecHandle_ != nullptr ? dlopen(utilPath_.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    // Each later resolve step is skipped once resolved is false, so error_ keeps the first
    // failure, whether an unopened library or a missing symbol.
    bool resolved = codecHandle_ != nullptr && utilHandle_ != nullptr;
    if (!resolved) {
        error_ = LoaderError("cannot be opened");
    }
#define DIALER_AV_RESOLVE(handle, name) \
    resolved = resolved && Resolve(handle, #name, api_.name, error_);
#define DIALER_AV_FROM_CODEC(name) DIALER_AV_RESOLVE(codecHandle_, name)
#define DIALER_AV_FROM_UTIL(name) DIALER_AV_RESOLVE(utilHandle_, name)
    DIALER_AVCODEC_FUNCTIONS(DIALER_AV_FROM_CODEC)
    DIALER_AVUTIL_FUNCTIONS(DIALER_AV_FROM_UTIL)
#undef DIALER_AV_FROM_UTIL
#undef DIALER_AV_FROM_CODEC
#undef DIALER_AV_RESOLVE
    if (!resolved) {
        Log(TS_LOG_ERRORS, "G.723.1 is not available: %s", error_.c_str());
        // Clears pointers resolved before the failure, so no partial table survives.
        api_ = AvCodecApi{};
        return nullptr;
    }
    api_.av_log_set_level(AV_LOG_QUIET);  // damaged frames are normal on a network
    Log(TS_LOG_INFO, "loaded %s for G.723.1", codecPath_.c_str());
    return &api_;
}

std::string AvCodecLibrary::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

AvCodecLibrary& AvCodecLibrary::Process() {
    // Allocated once and never deleted, so the destructor never runs and both handles stay open
    // for the life of the process.
    static auto* library = new AvCodecLibrary(
        DIALER_AVCODEC_LIBDIR DIALER_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
        DIALER_AVCODEC_LIBDIR DIALER_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR));
    return *library;
}

}  // namespace dialer::mediaengine
