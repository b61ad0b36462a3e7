/*
 * Checks RegistryFile, which keeps string and 32-bit values under backslash-separated keys in a
 * text file, and ParseRegistryText, which validates that text. The text starts with
 * "dialer-registry 1", then has "[key]" lines, each followed by "sz" or "dword" value lines.
 * Values written through one instance or process are read back through another. A corrupt file
 * reads as empty and is reported on stderr; on the next write its text is kept beside the
 * rewritten file with a ".corrupt" suffix.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/RegistryFile.h"
#include "support/TempFolder.h"

namespace dialer::platform {
namespace {

constexpr const char* kKey = "Software\\VOIP\\VOIP";

TEST(RegistryFile, KeepsEveryValueExactlyAcrossInstances) {
    test::TempFolder folder;
    const RegistryFile writer(folder / "registry");
    // Spaces, %, brackets, control bytes, 0xFF and a zero byte in mid-string must all survive the
    // text format; building the string by concatenation keeps the zero byte and the tail after it.
    const std::string awkward = std::string("a b%c[d]\n\r\t\xFF\x01 end") + '\0' + "tail";
    ASSERT_TRUE(writer.Write(kKey, "Awkward", awkward));
    ASSERT_TRUE(writer.Write(kKey, "Empty", std::string()));
    ASSERT_TRUE(writer.Write(kKey, "Max", std::uint32_t{0xFFFFFFFF}));
    ASSERT_TRUE(writer.Write(kKey, "name with spaces", std::uint32_t{0}));
    ASSERT_TRUE(writer.Write("Other\\Key", "Awkward", std::uint32_t{7}));
    // Writing the same name again replaces its value; the reads below expect 5060.
    ASSERT_TRUE(writer.Write(kKey, "Max", std::uint32_t{5060}));  // replaces

    // A second instance on the same path reads everything back, including the same name held
    // separately under another key.
    const RegistryFile reader(folder / "registry");
    EXPECT_EQ(reader.Read(kKey, "Awkward"), RegistryValue(awkward));
    EXPECT_EQ(reader.Read(kKey, "Empty"), RegistryValue(std::string()));
    EXPECT_EQ(reader.Read(kKey, "Max"), RegistryValue(std::uint32_t{5060}));
    EXPECT_EQ(reader.Read(kKey, "name with spaces"), RegistryValue(std::uint32_t{0}));
    EXPECT_EQ(reader.Read("Other\\Key", "Awkward"), RegistryValue(std::uint32_t{7}));
    EXPECT_FALSE(reader.Read(kKey, "Missing"));
    EXPECT_FALSE(reader.Read("No\\Such\\Key", "Max"));
}

TEST(RegistryFile, RejectsMalformedText) {
    // Each text must be refused: no final line end, a value before any key, or a dword beyond 32
    // bits or not all digits. So must an sz value with spaces or a bad % sequence, a bad % in a
    // key, an unknown type, an empty name, or another format version.
    const char* const malformed[] = {
        "",
        "garbage\n",
        "dialer-registry 1",                             // no line end: cut off
        "dialer-registry 1\ndword X 1\n",                // value before any key
        "dialer-registry 1\n[K]\ndword X 4294967296\n",  // beyond 32 bits
        "dialer-registry 1\n[K]\ndword X -1\n",
        "dialer-registry 1\n[K]\ndword X 1a\n",
        "dialer-registry 1\n[K]\nsz X two words\n",
        "dialer-registry 1\n[K]\nsz X %4\n",
        "dialer-registry 1\n[K%zz]\n",
        "dialer-registry 1\n[K]\nqword X 1\n",
        "dialer-registry 1\n[K]\ndword  1\n",
        "dialer-registry 2\n",
    };
    for (const char* text : malformed) {
        EXPECT_FALSE(ParseRegistryText(text)) << text;
    }
    // An sz value may be empty, and several values may follow one key.
    EXPECT_TRUE(ParseRegistryText("dialer-registry 1\n[K]\nsz X \ndword Y 3\n"));
}

TEST(RegistryFile, CorruptFileReadsAsEmptyIsReportedOnceAndKeptOnWrite) {
    test::TempFolder folder;
    const auto path = folder / "registry";
    // The control byte after 50 makes the dword value invalid, so the whole file counts as
    // corrupt.
    test::WriteFile(path, "dialer-registry 1\n[Software\\VOIP\\VOIP]\ndword LocalPort 50\x01\n");
    const RegistryFile file(path);

    // Two reads through the same instance must produce only one report.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.Read(kKey, "LocalPort"));
    EXPECT_FALSE(file.KeyExists(kKey));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("corrupt"), std::string::npos);
    EXPECT_EQ(reported.find("corrupt"), reported.rfind("corrupt")) << "reported twice";

    // Writing over a corrupt file succeeds and starts from empty, while the old text is kept in
    // path.corrupt.
    ASSERT_TRUE(file.Write(kKey, "LocalPort", std::uint32_t{5070}));
    EXPECT_EQ(file.Read(kKey, "LocalPort"), RegistryValue(std::uint32_t{5070}));
    auto kept = path;
    kept += ".corrupt";
    EXPECT_NE(test::ReadFile(kept).find("LocalPort 50"), std::string::npos);
}

TEST(RegistryFile, ConcurrentWritersInSeveralProcessesLoseNothing) {
    test::TempFolder folder;
    const auto path = folder / "registry";
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Each child process writes its own 25 names through its own instance; all 100 surviving
        // shows that writers in different processes do not overwrite each other's additions.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, which skips the test framework's exit handlers, and
        // reports failure only through its exit status.
        if (child == 0) {
            const RegistryFile file(path);
            bool ok = true;
            for (int n = 0; n < kValuesEach; ++n) {
                const std::string name = "w" + std::to_string(writer) + "v" + std::to_string(n);
                // ok stands on the right, so a failed write never skips the later ones.
                ok = file.Write(kKey, name, static_cast<std::uint32_t>(writer * 1000 + n)) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const RegistryFile file(path);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int n = 0; n < kValuesEach; ++n) {
            const std::string name = "w" + std::to_string(writer) + "v" + std::to_string(n);
            EXPECT_EQ(file.Read(kKey, name),
                      RegistryValue(static_cast<std::uint32_t>(writer * 1000 + n)))
                << name;
        }
    }
}

TEST(RegistryFile, WriteFailsWhereTheFolderCannotBeCreated) {
    test::TempFolder folder;
    // A plain file where the registry's folder should be makes folder creation fail, and with it
    // CreateKey and Write.
    test::WriteFile(folder / "blocker", "a file, not a folder");
    const RegistryFile file(folder / "blocker" / "registry");
    EXPECT_FALSE(file.CreateKey(kKey));
    EXPECT_FALSE(file.Write(kKey, "X", std::uint32_t{1}));
}

}  // namespace
}  // namespace dialer::platform
