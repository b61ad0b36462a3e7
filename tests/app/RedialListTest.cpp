// The redial list: which numbers it keeps, in which order, and its enciphered file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/RedialList.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"

namespace dialer::app {
namespace {

// Binary mode keeps "\r\n" line ends intact for the comparison.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RedialList, KeepsTenDistinctReachedNumbersNewestFirstWithoutTheTestNumber) {
    test::TempFolder folder;
    RedialList list(folder.Path());
    // Adds 5551 to 55511. The eleventh add drops the oldest, 5551, leaving 55511 first and 5552
    // last.
    for (int n = 1; n <= 11; ++n) {
        EXPECT_TRUE(list.Add("555" + std::to_string(n), "600"));
    }
    ASSERT_EQ(list.Numbers().size(), 10u);
    EXPECT_EQ(list.Numbers().front(), "55511");
    EXPECT_EQ(list.Numbers().back(), "5552") << "the first number dropped out";

    // A rejected number leaves the list unchanged: a duplicate is not moved to the front, as
    // front() still shows.
    EXPECT_FALSE(list.Add("5555", "600")) << "listed already";
    EXPECT_FALSE(list.Add("600", "600")) << "the test number";
    EXPECT_FALSE(list.Add("", "600"));
    EXPECT_EQ(list.Numbers().size(), 10u);
    EXPECT_EQ(list.Numbers().front(), "55511");
}

TEST(RedialList, FileSurvivesARestartEncipheredPerUser) {
    test::TempFolder folder;
    {
        RedialList list(folder.Path());
        EXPECT_FALSE(list.Save("alice")) << "an empty list writes nothing";
        EXPECT_FALSE(std::filesystem::exists(list.FileOf("alice")));
        list.Add("0044123", "");
        list.Add("+15551234567", "");
        ASSERT_TRUE(list.Save("alice"));
    }
    // A fresh object over the same folder, so everything checked below comes from the file, not
    // from memory.
    RedialList again(folder.Path());
    const auto file = again.FileOf("alice");
    // The file name is the enciphered "phone-" plus the user name, so each user gets a separate
    // file.
    EXPECT_EQ(file.filename().string(), settings::StringCipher().Encrypt("phone-alice"));
    const settings::StringCipher cipher;
    EXPECT_EQ(ReadAll(file),
              cipher.Encrypt("0044123") + "\r\n" + cipher.Encrypt("+15551234567") + "\r\n")
        << "oldest first, one enciphered line each";

    // Load turns the file's oldest-first order into the newest-first order that Numbers returns.
    ASSERT_TRUE(again.Load("alice"));
    EXPECT_EQ(again.Numbers(), (std::vector<std::string>{"+15551234567", "0044123"}));
    EXPECT_FALSE(again.Load("bob")) << "another user has no list";
    // A failed load leaves the list empty rather than keeping the previous user's numbers.
    EXPECT_TRUE(again.Numbers().empty());
}

TEST(RedialList, AnInterruptedWriteLeavesTheLastListWhole) {
    test::TempFolder folder;
    RedialList list(folder.Path());
    list.Add("111", "");
    ASSERT_TRUE(list.Save("alice"));
    // A crash while writing leaves at most a temporary file beside the list; a later
    // save replaces the list whole.
    test::WriteFile(folder.Path() / (list.FileOf("alice").filename().string() + ".tmp"),
                    "half a li");
    // A stray .tmp file beside the list must not change what Load reads.
    RedialList reread(folder.Path());
    ASSERT_TRUE(reread.Load("alice"));
    EXPECT_EQ(reread.Numbers(), std::vector<std::string>{"111"});
    reread.Add("222", "");
    ASSERT_TRUE(reread.Save("alice"));
    // The first object reloads and sees the list the second one saved.
    ASSERT_TRUE(list.Load("alice"));
    EXPECT_EQ(list.Numbers(), (std::vector<std::string>{"222", "111"}));
}

TEST(RedialList, ToleratesDoubledAndOverlongFiles) {
    test::TempFolder folder;
    RedialList list(folder.Path());
    const settings::StringCipher cipher;
    std::string contents;
    for (int n = 0; n < 12; ++n) {
        contents += cipher.Encrypt(std::to_string(n)) + "\n";  // LF only
    }
    contents += cipher.Encrypt("5") + "\r\n";  // listed already
    test::WriteFile(list.FileOf("u"), contents + "\r\n\r\n");
    ASSERT_TRUE(list.Load("u"));
    ASSERT_EQ(list.Numbers().size(), 10u);
    EXPECT_EQ(list.Numbers().front(), "11");
}

}  // namespace
}  // namespace dialer::app
