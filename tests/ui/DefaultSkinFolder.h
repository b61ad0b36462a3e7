#pragma once

// The default skin of the build, unpacked with its language file into a temporary
// skins folder, for tests of the real skinned windows.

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
        EXPECT_TRUE(skin::UnpackSkinPackage(Package(), folder_.Path(), unpacked, &error)) << error;
        language::LoadLanguageFile(folder_.Path());
    }
    static std::filesystem::path Package() { return DIALER_TEST_SKIN_PACKAGE; }
    const std::filesystem::path& Path() const { return folder_.Path(); }

private:
    dialer::test::TempFolder folder_;
};

}  // namespace dialer::ui::test
