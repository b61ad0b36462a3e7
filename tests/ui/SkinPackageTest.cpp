// The skin package: records into files, and the packages that must fail.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/TempFolder.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui::skin {
namespace {

// Builds one package record: the content length as four bytes, lowest first, then the content
// itself. Three bytes of content give 03 00 00 00 followed by those three bytes.
std::string Record(std::string_view bytes) {
    std::string out;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xFFu));
    }
    return out.append(bytes);
}

// A file opens with a record holding the start marker followed by its name and closes with a
// record holding only the end marker.
std::string Start(std::string_view name) {
    return Record(std::string(kPackageFileStart) + std::string(name));
}
std::string End() {
    return Record(kPackageFileEnd);
}

// Reads in binary so that carriage returns and other control bytes come back unchanged.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each Unpack writes the package as skin.sk in the temporary folder and unpacks it into the skins
// folder, collecting the written paths and any error text in the fixture's fields.
class SkinPackage : public testing::Test {
protected:
    bool Unpack(const std::string& package) {
        dialer::test::WriteFile(folder / "skin.sk", package);
        return UnpackSkinPackage(folder / "skin.sk", skins, unpacked, &error);
    }

    dialer::test::TempFolder folder;
    std::filesystem::path skins = folder / "skins";
    std::vector<std::filesystem::path> unpacked;
    std::string error;
};

// Records before the first file and between two files are expected to be dropped, a backslash in a
// name to become a subfolder, and binary content to come back byte for byte.
TEST_F(SkinPackage, WritesEachFileAndDropsContentOutsideAFile) {
    const std::string binary("\x00\x01\xFF\r\n\x1A", 6);
    ASSERT_TRUE(Unpack(Record("before any file") + Start("skin.ini") + Record("[Screen]\r\n") +
                       Record("Main=main.png\r\n") + End() + Record("between files") +
                       Start("main.png") + Record(binary) + End() + Start("sounds\\ring.wav") +
                       Record("RIFF") + End()))
        << error;
    ASSERT_EQ(unpacked.size(), 3u);
    EXPECT_EQ(Contents(skins / "skin.ini"), "[Screen]\r\nMain=main.png\r\n");
    EXPECT_EQ(Contents(skins / "main.png"), binary);
    EXPECT_EQ(Contents(skins / "sounds" / "ring.wav"), "RIFF");
    DeleteUnpackedFiles(unpacked);
    EXPECT_FALSE(std::filesystem::exists(skins / "skin.ini"));
    EXPECT_FALSE(std::filesystem::exists(skins / "main.png"));
}

// Each case follows a good file with a faulty tail; the unpack must fail and set an error, yet
// leave a.ini written and listed.
TEST_F(SkinPackage, BrokenPackagesFailAndKeepTheFilesWrittenSoFar) {
    const std::string good = Start("a.ini") + Record("x=1") + End();
    // The record first claims 1023 bytes; setting its second length byte to 4 adds 4 × 256, so it
    // then claims 2047 while only 1023 follow.
    std::string tooLong = Record(std::string(1023, 'x'));
    tooLong[1] = 4;  // length 1023 + 1024
    const struct {
        std::string tail;
        const char* why;
    } cases[] = {
        {Start("../escape.ini") + Record("x"), "a name leaving the skins folder"},
        {Start("/tmp/absolute.ini"), "an absolute name"},
        {Start("sub\\..\\..\\up.ini"), "a name climbing out through a folder"},
        {Start(""), "an empty name"},
        {tooLong, "a record over 1023 bytes"},
        {Record("abc").substr(0, 5), "a record cut short"},
        {std::string("\x03\x00", 2), "a length cut short"},
    };
    for (const auto& c : cases) {
        unpacked.clear();
        EXPECT_FALSE(Unpack(good + c.tail)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        EXPECT_EQ(unpacked, std::vector{skins / "a.ini"}) << c.why;
        EXPECT_EQ(Contents(skins / "a.ini"), "x=1") << c.why;
    }
    // The rejected ../ name must not have created a file beside the skins folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.ini"));
    EXPECT_FALSE(Unpack("")) << "an empty package";
    EXPECT_FALSE(UnpackSkinPackage(folder / "missing.sk", skins, unpacked, &error));
}

// A folder already holding the target's name makes the file impossible to create, so nothing is
// listed as unpacked.
TEST_F(SkinPackage, AFileThatCannotBeCreatedFails) {
    std::filesystem::create_directories(skins / "taken.png");  // a folder in the way
    EXPECT_FALSE(Unpack(Start("taken.png") + Record("x") + End()));
    EXPECT_TRUE(unpacked.empty());
}

// The 5000-byte file is larger than the 1023-byte record limit and its content includes the end
// marker, yet both must come back whole; the empty file must still be created in its subfolder.
TEST_F(SkinPackage, PackedFolderUnpacksToTheSameFiles) {
    const std::string big(5000, 'q');
    const std::string marker = std::string(kPackageFileEnd) + " inside a file";
    dialer::test::WriteFile(folder / "in" / "skin.ini", "[Screen]\n");
    dialer::test::WriteFile(folder / "in" / "big.bin", big + marker);
    dialer::test::WriteFile(folder / "in" / "two" / "x.png", "");
    const std::vector<PackedFile> files = {{"skin.ini", folder / "in" / "skin.ini"},
                                           {"big.bin", folder / "in" / "big.bin"},
                                           {"two/x.png", folder / "in" / "two" / "x.png"}};
    ASSERT_TRUE(WriteSkinPackage(folder / "skin.sk", files, &error)) << error;
    EXPECT_FALSE(WriteSkinPackage(folder / "bad.sk", {{"../x", folder / "in" / "skin.ini"}}))
        << "a name the unpacking would refuse";
    ASSERT_TRUE(UnpackSkinPackage(folder / "skin.sk", skins, unpacked, &error)) << error;
    EXPECT_EQ(unpacked.size(), 3u);
    EXPECT_EQ(Contents(skins / "skin.ini"), "[Screen]\n");
    EXPECT_EQ(Contents(skins / "big.bin"), big + marker);
    EXPECT_TRUE(std::filesystem::exists(skins / "two" / "x.png"));
}

}  // namespace
}  // namespace dialer::ui::skin
