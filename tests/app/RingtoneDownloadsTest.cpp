/*
 * Tests how ringtone downloads get local file names and how RingtoneDownloads runs them one at a
 * time. LocalName takes the last part of a URL's path and refuses an empty part, ".", ".." and a
 * part with backslashes. The queue gets a data folder, a start callback that returns the target
 * file (empty when it cannot start) and a retry callback. StartNext starts one entry if none runs.
 * Done records the file in the account's enciphered ring list and starts the next; Clear empties
 * the queue.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/RingtoneDownloads.h"
#include "settings/RingtoneList.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"

namespace dialer::app {
namespace {

TEST(RingtoneDownloads, FileNamesAreTheLastPartOfTheUrlsPath) {
    const struct {
        const char* url;
        std::optional<std::string> name;
    } kCases[] = {
        {"http://127.0.0.1/tones/bells.wav", "bells.wav"},
        {"ftp://127.0.0.1/a/b/c/chime.wav", "chime.wav"},
        {"http://127.0.0.1/tones/", std::nullopt},
        {"http://127.0.0.1/tones/..", std::nullopt},
        {"http://127.0.0.1/tones/.", std::nullopt},
        {"http://127.0.0.1/x/..\\..\\settings", std::nullopt},
        {"bells.wav", "bells.wav"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(RingtoneDownloads::LocalName(c.url), c.name) << c.url;
    }
}

class RingtoneQueue : public testing::Test {
protected:
    test::TempFolder folder;
    std::vector<std::string> started;
    int retries = 0;
    RingtoneDownloads queue{folder / "data",
                            [this](const std::string& url, const std::string& file) {
                                started.push_back(url + " -> " + file);
                                return url.starts_with("http://") ? file : std::string();
                            },
                            [this] { ++retries; }};

    std::string Data(const std::string& name) { return (folder / "data" / name).string(); }
};

TEST_F(RingtoneQueue, OneDownloadAtATimeAndEachEndRecordedInTheAccountsRingList) {
    queue.Add("http://127.0.0.1/a.wav");
    queue.Add("http://127.0.0.1/b.wav");
    queue.StartNext();
    queue.StartNext();  // busy: nothing more
    EXPECT_EQ(started, std::vector<std::string>{"http://127.0.0.1/a.wav -> " + Data("a.wav")});
    test::WriteFile(Data("a.wav"), "RIFF");
    queue.Done("1001");  // the next starts at once
    EXPECT_EQ(started.size(), 2u);
    EXPECT_TRUE(queue.Busy());
    queue.Done("1001");  // a failed download is recorded all the same
    EXPECT_FALSE(queue.Busy());
    EXPECT_EQ(queue.Pending(), 0u);

    const settings::StringCipher cipher;
    std::ifstream list(folder / "data" / settings::RingListFileName(cipher, "1001"),
                       std::ios::binary);
    const std::string contents{std::istreambuf_iterator<char>(list),
                               std::istreambuf_iterator<char>()};
    // Both files are listed in download order, enciphered and CRLF-ended, even though b.wav was
    // never written.
    EXPECT_EQ(contents,
              cipher.Encrypt(Data("a.wav")) + "\r\n" + cipher.Encrypt(Data("b.wav")) + "\r\n");
    // The settings window lists the downloaded files that exist.
    EXPECT_EQ(settings::BuildRingtoneList(folder / "skins", folder / "data", "1001"),
              std::vector<std::string>{Data("a.wav")});
}

TEST_F(RingtoneQueue, AnEntryThatCannotStartIsDroppedAndTheNextTriedOnTheTimer) {
    queue.Add("gopher://127.0.0.1/a.wav");
    queue.Add("http://127.0.0.1/tones/");
    queue.Add("http://127.0.0.1/c.wav");
    queue.StartNext();
    // A refused start calls the retry callback and leaves the queue idle.
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(queue.Busy());
    queue.StartNext();  // timer 206: the refused name is dropped without a download
    EXPECT_EQ(retries, 2);
    // started holds only the gopher URL: the callback saw it, but the slash-ended URL never
    // reached the callback.
    EXPECT_EQ(started.size(), 1u);
    queue.StartNext();
    EXPECT_TRUE(queue.Busy());
    EXPECT_EQ(started.back(), "http://127.0.0.1/c.wav -> " + Data("c.wav"));

    queue.Add("http://127.0.0.1/d.wav");
    queue.Clear();  // a login answer
    EXPECT_FALSE(queue.Busy());
    queue.Done("1001");  // the end of the download that ran before
    EXPECT_EQ(started.size(), 2u) << "nothing new started";
    // Done after Clear records nothing, so no ring list file appears for account 1001.
    EXPECT_FALSE(std::filesystem::exists(
        folder / "data" / settings::RingListFileName(settings::StringCipher(), "1001")));
}

}  // namespace
}  // namespace dialer::app
