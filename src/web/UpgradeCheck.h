#pragma once

// The upgrade offer of a login answer. The dialer does not fetch or install anything: it
// asks the user, writes the offer's parameters and the installer's texts into
// skins/temp.txt, starts the separate upgrade program skins/AU, and closes.

#include <filesystem>
#include <string>
#include <string_view>

#include "web/ServiceAnswer.h"

namespace dialer::web {

// Results of CheckUpgrade.
inline constexpr int kUpgradeProgramStarted = 1;  // the dialer closes
inline constexpr int kUpgradeGoOn = 2;            // no offer, or an optional one declined
inline constexpr int kUpgradeDialogClosed = 100;  // an offer of an unknown kind was closed
inline constexpr int kUpgradeRefused = 101;       // a mandatory offer refused: the dialer closes

// Results of the upgrade dialog.
inline constexpr int kUpgradeYes = 1;
inline constexpr int kUpgradeNo = 2;
inline constexpr int kUpgradeWindowClosed = 100;

// The first line of temp.txt and the what's-new address, from UpgradeData: the fields
// (";"-separated) joined by single spaces with field 3 left empty; field 5 is the page.
struct UpgradeParameters {
    std::string line;
    std::string whatsNew;
};
UpgradeParameters SplitUpgradeData(std::string_view data);

// Writes the parameter file: a UTF-8 byte-order mark, then `line` and the three texts,
// each ending in CR LF. CR and LF inside a value are left out, so that no value can add
// a line of its own. False when the file cannot be written.
bool WriteUpgradeFile(const std::filesystem::path& file, std::string_view line,
                      std::string_view title, std::string_view text, std::string_view cancel);

// What the check needs of the window system.
class UpgradeHost {
public:
    virtual ~UpgradeHost() = default;
    virtual std::string LanguageText(const char* key) = 0;
    // Shows the upgrade dialog modally: No only for an optional offer, What's new? only
    // with a page. kUpgradeYes, kUpgradeNo or kUpgradeWindowClosed.
    virtual int ShowUpgradeDialog(bool optional, const std::string& whatsNew) = 0;
    // Starts `program` with no arguments; false when it could not be started.
    virtual bool StartProgram(const std::filesystem::path& program) = 0;
    // Tells the user that the upgrade program is missing or did not start.
    virtual void ShowProgramMissing(const std::filesystem::path& program) = 0;
};

// The upgrade check of a login answer, with the upgrade files in `skinsFolder`: one of the
// results above, -1 when temp.txt cannot be written (the login stops), or the dialog's
// result as it stands. The caller closes the dialer on kUpgradeProgramStarted and
// kUpgradeRefused.
int CheckUpgrade(const ServiceAnswer& answer, const std::filesystem::path& skinsFolder,
                 UpgradeHost& host);

}  // namespace dialer::web
