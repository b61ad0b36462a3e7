/*
 * Checks the registry-file store. Open returns null for a path it cannot use, and reads convert
 * between the stored type and the type asked for. A number read as text becomes its decimal
 * digits, and text read as a number takes its bytes little-endian. Text longer than 255 characters
 * is stored but cannot be read back.
 */
#include <gtest/gtest.h>

#include "settings/RegistryStore.h"
#include "support/TempFolder.h"

namespace dialer::settings {
namespace {

TEST(RegistryStore, OpenFailsWithoutAUsableFile) {
    test::TempFolder folder;
    // A plain file named blocker sits where a folder would have to be, so nothing can be created
    // at blocker/registry.
    test::WriteFile(folder / "blocker", "x");
    EXPECT_EQ(RegistryStore::Open(platform::RegistryFile(folder / "blocker" / "registry")),
              nullptr);
}

TEST(RegistryStore, ReadsFollowTheStoredType) {
    test::TempFolder folder;
    auto store = RegistryStore::Open(platform::RegistryFile(folder / "registry"));
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->WriteDword("Port", 5060));
    ASSERT_TRUE(store->WriteString("Name", "AB"));
    // 255 characters still read back below, while 256 are refused by ReadString.
    ASSERT_TRUE(store->WriteString("Limit", std::string(255, 'x')));
    ASSERT_TRUE(store->WriteString("TooLong", std::string(256, 'x')));

    std::string text;
    ASSERT_TRUE(store->ReadString("Port", text));
    EXPECT_EQ(text, "5060");
    ASSERT_TRUE(store->ReadString("Limit", text));
    EXPECT_EQ(text.size(), 255u);
    EXPECT_FALSE(store->ReadString("TooLong", text)) << "beyond the 512-byte read buffer";
    EXPECT_FALSE(store->ReadString("Missing", text));

    std::uint32_t number = 0;
    ASSERT_TRUE(store->ReadDword("Port", number));
    EXPECT_EQ(number, 5060u);
    ASSERT_TRUE(store->ReadDword("Name", number));
    // 'A' (0x41) is the low byte and 'B' (0x42) the next, with the unstored high bytes as zero.
    EXPECT_EQ(number, 0x4241u) << "little-endian over the stored bytes";
    EXPECT_FALSE(store->ReadDword("Missing", number));
}

}  // namespace
}  // namespace dialer::settings
