// The call log window driven offscreen: columns in either layout, deleting, saving on
// close, and a double-clicked call given back to be dialled again.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>

#include "language/LanguageTable.h"
#include "support/TempFolder.h"
#include "ui/calllog/PlainCallLogDialog.h"
#include "ui/calllog/SkinnedCallLogDialog.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui {
namespace {

// Every field except the number is fixed, so comparing loaded records checks both which calls
// remain and their order.
app::CallRecord Record(const std::string& number) {
    return {"12/13/26", "04:10:00", number, "London", "Outbound", "00:02", "USD 0.50", "USD 1.00"};
}

class CallLogDialog : public testing::Test {
protected:
    // Field n gets the heading "heading n" so each check can tell which field landed in which
    // column. The zero flags hide fields 4, 7 and 8, and three records are saved before each test.
    CallLogDialog() {
        for (int n = 1; n <= 8; ++n) {
            const std::string key = "CALL_LOG_FIELD" + std::to_string(n);
            language::LanguageTable::Instance().Set(key, "heading " + std::to_string(n));
        }
        const std::int32_t columns[8] = {1, 1, 1, 0, 1, 1, 0, 0};
        std::copy(std::begin(columns), std::end(columns), std::begin(flags.callLogColumns));
        flags.callLogColumnOrder = 1;
        app::SaveCallLog(file, {Record("111"), Record("222"), Record("333")});
    }

    dialer::test::TempFolder folder;
    // `folder` is declared before `file`, and members are initialised in declaration order, so the
    // path is built from an existing folder.
    std::filesystem::path file = folder / "log";
    settings::DialerFlags flags;
};

TEST_F(CallLogDialog, ColumnsFollowTheLayoutAndTheColumnFlags) {
    for (const int order : {1, 2}) {
        flags.callLogColumnOrder = order;
        PlainCallLogDialog dialog(file, flags);
        QTreeWidget* list = dialog.List();
        ASSERT_EQ(list->topLevelItemCount(), 3);
        // In layout 1 field 3 (the number) is in column 2 and field 4 in column 3. In layout 2 the
        // checks put field 3 in column 5, field 4 in column 4 and field 8 in column 0.
        const int numberColumn = order == 1 ? 2 : 5;
        const int destinationColumn = order == 1 ? 3 : 4;
        EXPECT_EQ(list->headerItem()->text(numberColumn).toStdString(), "heading 3");
        EXPECT_EQ(list->topLevelItem(1)->text(numberColumn).toStdString(), "222");
        EXPECT_TRUE(list->isColumnHidden(destinationColumn)) << "its column flag is 0";
        EXPECT_FALSE(list->isColumnHidden(numberColumn));
        EXPECT_EQ(list->headerItem()->text(0).toStdString(),
                  order == 1 ? "heading 1" : "heading 8");
        // Saving without any change must keep all three records in either layout.
        dialog.List()->DeleteSelected();  // nothing selected: nothing deleted
        dialog.CloseAndSave();
        EXPECT_EQ(app::LoadCallLog(file).size(), 3U);
    }
}

TEST_F(CallLogDialog, DeletingAndSavingKeepTheFieldOrderInEitherLayout) {
    flags.callLogColumnOrder = 2;
    {
        PlainCallLogDialog dialog(file, flags);
        // Selects the middle record, "222", as the one to delete.
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1));
        dialog.List()->DeleteSelected();
        EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
        dialog.reject();  // closing by the window's own means saves as well
    }
    // The saved records keep their stored field order even though layout 2 showed the fields in
    // other columns.
    EXPECT_EQ(app::LoadCallLog(file), (std::vector<app::CallRecord>{Record("111"), Record("333")}));
    {
        PlainCallLogDialog dialog(file, flags);
        dialog.List()->DeleteAll();
        dialog.CloseAndSave();
    }
    // After deleting every record, closing removes the file instead of writing an empty one.
    EXPECT_FALSE(std::filesystem::exists(file)) << "an empty log is removed";
}

TEST_F(CallLogDialog, DoubleClickGivesTheNumberBack) {
    PlainCallLogDialog dialog(file, flags);
    QTreeWidget* list = dialog.List();
    // Emitting the signal on the third item ("333") acts like a user's double click. The dialog
    // takes the number and hides itself.
    emit list->itemDoubleClicked(list->topLevelItem(2), 0);
    EXPECT_EQ(dialog.ChosenNumber(), "333");
    EXPECT_FALSE(dialog.isVisible());
}

// The default skin's call log window: the list where the skin puts it, in its colours, and
// the skin's buttons by their command numbers.
TEST_F(CallLogDialog, SkinnedWindowOfTheDefaultSkin) {
    const std::filesystem::path skins = folder / "skins";
    std::vector<std::filesystem::path> unpacked;
    std::string error;
    // Unpacks the build's skin package into folder/skins. On failure, `error` carries the reason
    // into the assertion message.
    ASSERT_TRUE(skin::UnpackSkinPackage(DIALER_SKIN_PACKAGE, skins, unpacked, &error)) << error;
    {
        SkinnedCallLogDialog dialog(file, flags);
        ASSERT_TRUE(dialog.LoadSkinFrom(skins));
        CallLogList* list = dialog.List();
        // The list's place and size come from the skin. The colour check only requires the
        // background and the text to differ.
        EXPECT_EQ(list->geometry(), QRect(28, 68, 584, 274));
        EXPECT_EQ(list->topLevelItemCount(), 3);
        EXPECT_NE(list->palette().color(QPalette::Base), list->palette().color(QPalette::Text));
        list->setCurrentItem(list->topLevelItem(0));
        dialog.OnSkinCommand(3);  // delete the selected call
        dialog.OnSkinCommand(1);  // close, saving
        EXPECT_FALSE(dialog.isVisible());
    }
    EXPECT_EQ(app::LoadCallLog(file), (std::vector<app::CallRecord>{Record("222"), Record("333")}));
    {
        SkinnedCallLogDialog dialog(file, flags);
        ASSERT_TRUE(dialog.LoadSkinFrom(skins));
        dialog.OnSkinCommand(2);  // delete all
        dialog.reject();
    }
    EXPECT_FALSE(std::filesystem::exists(file));

    // A folder without a skin makes LoadSkinFrom fail.
    SkinnedCallLogDialog without(file, flags);
    EXPECT_FALSE(without.LoadSkinFrom(folder / "no skin")) << "the plain window serves instead";
}

}  // namespace
}  // namespace dialer::ui
