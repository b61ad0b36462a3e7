#pragma once

// A program folder holding the default skin of the build, unpacked with its language
// file and sounds into skins/, for tests of the real skinned windows. The windows find it
// through DIALER_HOME while the fixture lives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/LanguageFile.h"
#include "support/TempFolder.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui::test {

class DefaultSkinFolder {
public:
    DefaultSkinFolder() {
        std::vector<std::filesystem::path> unpacked;
        std::string error;
        std::filesystem::create_directories(Path());
        std::filesystem::copy_file(Package(), Path() / "skin.sk");
        EXPECT_TRUE(skin::UnpackSkinPackage(Package(), Path(), unpacked, &error)) << error;
        language::LoadLanguageFile(Path());
    }
    static std::filesystem::path Package() { return DIALER_TEST_SKIN_PACKAGE; }
    // The skins folder.
    std::filesystem::path Path() const { return home_.Path() / "skins"; }

private:
    dialer::test::TempFolder home_;
    dialer::test::ScopedEnv homeVariable_{"DIALER_HOME", home_.Path().string()};
};

}  // namespace dialer::ui::test
