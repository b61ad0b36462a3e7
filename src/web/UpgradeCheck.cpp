/*
 * Handles a login answer's upgrade offer. It checks UpgradeType, turns UpgradeData into a
 * parameter line, and writes that line with three language texts to temp.txt before the dialog,
 * whatever the user then picks. It then maps the dialog's answer and the offer's kind to a result
 * code.
 */
#include "web/UpgradeCheck.h"

#include <algorithm>
#include <fstream>

namespace dialer::web {
namespace {

constexpr int kWhatsNewField = 5;
constexpr int kHiddenField = 3;
constexpr int kOptional = 1;
constexpr int kMandatory = 2;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

std::string WithoutLineBreaks(std::string_view value) {
    std::string kept(value);
    std::erase_if(kept, [](char c) { return c == '\r' || c == '\n'; });
    return kept;
}

}  // namespace

UpgradeParameters SplitUpgradeData(std::string_view data) {
    UpgradeParameters parameters;
    int field = 0;
    for (;;) {
        const std::size_t end = data.find(';');
        const std::string_view value = data.substr(0, end);
        if (field == kWhatsNewField) {
            parameters.whatsNew = value;
        }
        if (field != kHiddenField) {
            parameters.line += value;
        }
        if (end == std::string_view::npos) {
            return parameters;
        }
        // The space is added even after the skipped field, so "a;b;c;d;e;f" gives the line "a b c
        // e f" with two spaces, and whatsNew "f"; fewer than six fields leave whatsNew empty.
        parameters.line += ' ';
        data.remove_prefix(end + 1);
        ++field;
    }
}

bool WriteUpgradeFile(const std::filesystem::path& file, std::string_view line,
                      std::string_view title, std::string_view text, std::string_view cancel) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out << kByteOrderMark;
    for (const std::string_view value : {line, title, text, cancel}) {
        out << WithoutLineBreaks(value) << kLineEnd;
    }
    // Closing flushes the stream, and checking it afterwards catches a write that fails only at
    // that point.
    out.close();
    return static_cast<bool>(out);
}

int CheckUpgrade(const ServiceAnswer& answer, const std::filesystem::path& skinsFolder,
                 UpgradeHost& host) {
    const std::optional<std::string> type = answer.Text("UpgradeType");
    const std::optional<std::int32_t> kind = answer.Integer("UpgradeType");
    // An offer the dialer cannot read is no offer: a hostile answer must not close it.
    if (!type || type->empty() || *type == "0" || !kind || *kind == 0) {
        return kUpgradeGoOn;
    }
    const std::optional<std::string> data = answer.Text("UpgradeData");
    if (!data || data->empty()) {
        return kUpgradeGoOn;
    }
    const UpgradeParameters parameters = SplitUpgradeData(*data);
    if (!WriteUpgradeFile(skinsFolder / "temp.txt", parameters.line,
                          host.LanguageText("AUTO_UPGRADE_TITEL_WINDOW"),
                          host.LanguageText("AUTO_UPGRADE_TEXT_WINDOW_MESS"),
                          host.LanguageText("AUTO_UPGRADE_CANCEL_BUTTON"))) {
        return -1;
    }
    const int result = host.ShowUpgradeDialog(*kind == kOptional, parameters.whatsNew);
    if (result == kUpgradeYes) {
        const std::filesystem::path program = skinsFolder / "AU";
        // kUpgradeProgramStarted is returned even when the start failed, so the caller closes the
        // dialer either way.
        if (!host.StartProgram(program)) {
            host.ShowProgramMissing(program);
        }
        return kUpgradeProgramStarted;
    }
    if (result == kUpgradeWindowClosed) {
        // A closed window declines an optional offer, refuses a mandatory one, and gives
        // kUpgradeDialogClosed for any other kind, such as 3.
        if (*kind == kOptional) {
            return kUpgradeGoOn;
        }
        return *kind == kMandatory ? kUpgradeRefused : kUpgradeDialogClosed;
    }
    // kUpgradeNo arrives here and, being 2, equals kUpgradeGoOn.
    return result;
}

}  // namespace dialer::web
