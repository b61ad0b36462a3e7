/*
 * Tests the upgrade check run on a login answer. SplitUpgradeData turns the semicolon-separated
 * UpgradeData into a parameter line and a what's-new text. WriteUpgradeFile writes the four-line
 * parameter file. CheckUpgrade uses UpgradeType to decide whether to write that file into the
 * skins folder, show a dialog and start the upgrade program, all through an UpgradeHost that
 * RecordingHost logs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "web/UpgradeCheck.h"

namespace dialer::web {
namespace {

// Reads the file in binary so the byte order mark and CR LF pairs are compared exactly as written.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fields are joined with blanks and field 3, counting from zero, is left empty, which leaves two
// blanks. The what's-new text is field 5 alone, so a seventh field joins the line but not
// whatsNew. Data with one field stays as it is.
TEST(UpgradeCheck, UpgradeDataBecomesTheFirstLineWithoutField3) {
    const struct {
        const char* data;
        const char* line;
        const char* whatsNew;
    } kCases[] = {
        {"a;b;c;d;e;f", "a b c  e f", "f"},
        {"a;b;c;d;e;f;g", "a b c  e f g", "f"},
        {"a;b;c;d;e;;g", "a b c  e  g", ""},
        {"a;b;c;d", "a b c ", ""},
        {"v7.6", "v7.6", ""},
        {";;;secret;;http://127.0.0.1/new", "     http://127.0.0.1/new", "http://127.0.0.1/new"},
    };
    for (const auto& c : kCases) {
        const UpgradeParameters parameters = SplitUpgradeData(c.data);
        EXPECT_EQ(parameters.line, c.line) << c.data;
        EXPECT_EQ(parameters.whatsNew, c.whatsNew) << c.data;
    }
}

TEST(UpgradeCheck, TheParameterFileHasAByteOrderMarkFourCrLfLinesAndNoValueBreaksALine) {
    test::TempFolder folder;
    // In this call the line loses its CR LF, Upgrade its LF and Cancel its CR, so no value breaks
    // a line. Each line then ends in CR LF after a UTF-8 byte order mark. A missing parent folder
    // makes the write fail instead of being created.
    ASSERT_TRUE(WriteUpgradeFile(folder / "temp.txt", "a b c  e\r\nf", "Upgrade\n",
                                 "Gr\xC3\xBC\xC3\x9F", "Can\rcel"));
    EXPECT_EQ(Contents(folder / "temp.txt"),
              "\xEF\xBB\xBF"
              "a b c  ef\r\nUpgrade\r\nGr\xC3\xBC\xC3\x9F\r\nCancel\r\n");
    EXPECT_FALSE(WriteUpgradeFile(folder / "missing" / "temp.txt", "a", "b", "c", "d"));
}

// Records what the check asks of the window system.
class RecordingHost final : public UpgradeHost {
public:
    // By default the dialog is closed by its window and the program starts; each row overrides
    // these.
    int dialogResult = kUpgradeWindowClosed;
    bool programStarts = true;
    std::vector<std::string> log;

    // Returns the key behind fixed text, so the written file shows which language keys
    // CheckUpgrade used.
    std::string LanguageText(const char* key) override { return std::string("text of ") + key; }
    int ShowUpgradeDialog(bool optional, const std::string& whatsNew) override {
        log.push_back(std::string(optional ? "optional" : "mandatory") + " dialog " + whatsNew);
        return dialogResult;
    }
    bool StartProgram(const std::filesystem::path& program) override {
        log.push_back("start " + program.filename().string());
        return programStarts;
    }
    void ShowProgramMissing(const std::filesystem::path& program) override {
        log.push_back("missing " + program.filename().string());
    }
};

// A nullopt argument leaves its element out of the document entirely, unlike an empty string.
ServiceAnswer Answer(std::optional<std::string> type, std::optional<std::string> data) {
    std::string document = "<Root><ErrorID>0</ErrorID>";
    if (type) {
        document += "<UpgradeType>" + *type + "</UpgradeType>";
    }
    if (data) {
        document += "<UpgradeData>" + *data + "</UpgradeData>";
    }
    return {AnswerKind::kLogin, document + "</Root>"};
}

TEST(UpgradeCheck, OffersDialogResultsAndTheUpgradeProgram) {
    using Log = std::vector<std::string>;
    const std::string data = "a;b;c;d;e;http://127.0.0.1/new";
    // The rows trace CheckUpgrade. A type that is absent, 0 or not a number, or data that is
    // absent or empty, goes on with no file and no dialog. Type 1 shows the optional dialog and 2
    // the mandatory one; other numbers show the mandatory dialog but report a closed dialog when
    // it is closed. Yes starts AU and reports the program started even when it fails to start,
    // after telling the host it is missing.
    const struct {
        const char* name;
        std::optional<std::string> type;
        std::optional<std::string> data;
        int dialog;
        bool starts;
        int result;
        Log log;
    } kCases[] = {
        {"no type", std::nullopt, data, kUpgradeYes, true, kUpgradeGoOn, {}},
        {"type 0", "0", data, kUpgradeYes, true, kUpgradeGoOn, {}},
        {"type not a number", "soon", data, kUpgradeYes, true, kUpgradeGoOn, {}},
        {"no data", "2", std::nullopt, kUpgradeYes, true, kUpgradeGoOn, {}},
        {"empty data", "2", "", kUpgradeYes, true, kUpgradeGoOn, {}},
        {"optional, No",
         "1",
         data,
         kUpgradeNo,
         true,
         kUpgradeGoOn,
         {"optional dialog http://127.0.0.1/new"}},
        {"optional, closed",
         "1",
         "a;b",
         kUpgradeWindowClosed,
         true,
         kUpgradeGoOn,
         {"optional dialog "}},
        {"mandatory, closed",
         "2",
         data,
         kUpgradeWindowClosed,
         true,
         kUpgradeRefused,
         {"mandatory dialog http://127.0.0.1/new"}},
        {"unknown kind, closed",
         "3",
         data,
         kUpgradeWindowClosed,
         true,
         kUpgradeDialogClosed,
         {"mandatory dialog http://127.0.0.1/new"}},
        {"mandatory, Yes",
         "2",
         data,
         kUpgradeYes,
         true,
         kUpgradeProgramStarted,
         {"mandatory dialog http://127.0.0.1/new", "start AU"}},
        {"optional, Yes, no program",
         "1",
         data,
         kUpgradeYes,
         false,
         kUpgradeProgramStarted,
         {"optional dialog http://127.0.0.1/new", "start AU", "missing AU"}},
    };
    for (const auto& c : kCases) {
        test::TempFolder skins;
        RecordingHost host;
        host.dialogResult = c.dialog;
        host.programStarts = c.starts;
        // Each row gets a fresh skins folder, so temp.txt exists exactly when a dialog was logged.
        EXPECT_EQ(CheckUpgrade(Answer(c.type, c.data), skins.Path(), host), c.result) << c.name;
        EXPECT_EQ(host.log, c.log) << c.name;
        EXPECT_EQ(std::filesystem::exists(skins / "temp.txt"), !c.log.empty()) << c.name;
    }
}

TEST(UpgradeCheck, AParameterFileThatCannotBeWrittenStopsTheLoginWithoutADialog) {
    test::TempFolder folder;
    RecordingHost host;
    // A skins folder that does not exist makes the file write fail, and CheckUpgrade returns -1
    // before showing any dialog.
    EXPECT_EQ(CheckUpgrade(Answer("2", "a;b"), folder / "no-skins", host), -1);
    EXPECT_TRUE(host.log.empty());
}

TEST(UpgradeCheck, TheFileHoldsTheLineAndTheInstallersTexts) {
    test::TempFolder skins;
    RecordingHost host;
    host.dialogResult = kUpgradeNo;
    // The second to fourth lines of the file are the host's texts for the window title, message
    // and cancel button keys.
    CheckUpgrade(Answer("1", "a;b;c;d;e;f"), skins.Path(), host);
    EXPECT_EQ(Contents(skins / "temp.txt"),
              "\xEF\xBB\xBF"
              "a b c  e f\r\ntext of AUTO_UPGRADE_TITEL_WINDOW\r\n"
              "text of AUTO_UPGRADE_TEXT_WINDOW_MESS\r\ntext of AUTO_UPGRADE_CANCEL_BUTTON\r\n");
}

}  // namespace
}  // namespace dialer::web
