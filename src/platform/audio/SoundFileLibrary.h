#pragma once

// libsndfile, opened when a sound file is first read or written. Linked, it would map its
// codec libraries (FLAC, Vorbis, Opus, MPEG) into every process, a phone that never plays
// a ring-tone file included.

#include <sndfile.h>

namespace dialer::platform::audio {

struct SoundFileApi {
    decltype(&::sf_open) sf_open = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_strerror) sf_strerror = nullptr;
    decltype(&::sf_readf_short) sf_readf_short = nullptr;
    decltype(&::sf_writef_short) sf_writef_short = nullptr;
};

// The entry points, or null when libsndfile cannot be loaded (said once on standard error).
const SoundFileApi* SoundFiles();

}  // namespace dialer::platform::audio
