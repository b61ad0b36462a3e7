#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "support/TempFolder.h"

namespace dialer::platform {
namespace {

TEST(Paths, DialerHomeAndXdgVariablesChooseTheFolders) {
    test::TempFolder folder;
    test::ScopedEnv home("DIALER_HOME", (folder / "home").string());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "xdg-data").string());
    test::ScopedEnv config("XDG_CONFIG_HOME", (folder / "xdg-config").string());
    EXPECT_EQ(ProgramFolder(), folder / "home");
    EXPECT_EQ(SkinsFolder(), folder / "home" / "skins");
    EXPECT_EQ(DataFolder(), folder / "home" / "data");
    EXPECT_EQ(AppDataFolder(), folder / "xdg-data" / "dialer");
    EXPECT_EQ(ConfigFolder(), folder / "xdg-config" / "dialer");
}

TEST(Paths, UnsetOrRelativeXdgVariablesFallBackBelowHome) {
    test::TempFolder folder;
    test::ScopedEnv home("HOME", folder.Path().string());
    test::ScopedEnv data("XDG_DATA_HOME", "relative/path");
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(AppDataFolder(), folder / ".local/share" / "dialer");
    EXPECT_EQ(ConfigFolder(), folder / ".config" / "dialer");
}

TEST(Paths, WithoutDialerHomeAPerUserProgramFolderIsUsed) {
    test::TempFolder folder;
    test::ScopedEnv home("DIALER_HOME", std::nullopt);
    test::ScopedEnv data("XDG_DATA_HOME", folder.Path().string());
    // The test binary's folder holds no skins/, so the per-user folder is chosen.
    EXPECT_EQ(ProgramFolder(), folder / "dialer" / "program");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dialer" / "program"));
}

// A program folder with skins/ that the user may not write (an installation under /opt)
// seeds the per-user folder, where the skin can be unpacked; a writable one is used.
TEST(Paths, AProgramFolderTheUserCannotWriteSeedsThePerUserFolder) {
    test::TempFolder folder;
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "xdg").string());
    const std::filesystem::path installed = folder / "opt";
    std::filesystem::create_directories(installed / "skins");
    test::WriteFile(installed / "skins" / "skin.sk", "package");

    EXPECT_EQ(ProgramFolderFor(installed, [](const std::filesystem::path&) { return true; }),
              installed);
    const std::filesystem::path user = folder / "xdg" / "dialer" / "program";
    EXPECT_EQ(ProgramFolderFor(installed, [](const std::filesystem::path&) { return false; }),
              user);
    EXPECT_EQ(test::ReadFile(user / "skins" / "skin.sk"), "package");
}

}  // namespace
}  // namespace dialer::platform
