/*
 * Resolves the five libsndfile entry points into a function-local SoundFileApi whose address
 * callers keep. The && chain stops at the first name that is not found.
 */
#include "platform/audio/SoundFileLibrary.h"

#include <cstdio>

#include "platform/SharedLibrary.h"

namespace dialer::platform::audio {

const SoundFileApi* SoundFiles() {
    static SharedLibrary library(DIALER_SNDFILE_LIBRARY);
    static SoundFileApi api;
    const bool loaded = library.Load([](SharedLibrary& found) {
        return found.Find("sf_open", api.sf_open) && found.Find("sf_close", api.sf_close) &&
               found.Find("sf_strerror", api.sf_strerror) &&
               found.Find("sf_readf_short", api.sf_readf_short) &&
               found.Find("sf_writef_short", api.sf_writef_short);
    });
    if (!loaded) {
        // A static initialiser runs only once, so the failure is printed on the first failed call
        // alone.
        static const bool said = std::fprintf(stderr, "audio: sound files cannot be read: %s\n",
                                              library.Error().c_str()) > 0;
        static_cast<void>(said);
        return nullptr;
    }
    return &api;
}

}  // namespace dialer::platform::audio
