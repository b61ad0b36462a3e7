// The media session of the dialer on the voice engine: whether it reports the sound
// ready with the default devices.

#include <gtest/gtest.h>

#include "app/EngineCallMedia.h"
#include "platform/audio/AudioSystem.h"
#include "support/TempFolder.h"

namespace dialer::app {
namespace {

TEST(EngineCallMedia, WithoutUsableDefaultDevicesTheSoundIsNotReady) {
    const test::ScopedEnv backend(platform::audio::kBackendVariable, "null");
    {
        EngineCallMedia media(std::make_unique<media::MediaSession>(), [] { return false; });
        EXPECT_FALSE(media.InitChannel("", 0));
        EXPECT_TRUE(media.Initialised()) << "the engine runs; only the sound card is missing";
    }
    EngineCallMedia media;
    EXPECT_TRUE(media.InitChannel("", 0)) << "the null system is chosen on purpose";
}

TEST(EngineCallMedia, DefaultDevicesOfTheFileSystemAreUsable) {
    const test::ScopedEnv backend(platform::audio::kBackendVariable, "file");
    EXPECT_TRUE(DefaultDevicesUsable());
}

}  // namespace
}  // namespace dialer::app
