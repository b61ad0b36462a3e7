// The skinned login window on the default skin, offscreen: the remember box rules, the
// fields and their limits, confirming and cancelling, and a skin that cannot be loaded.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>

#include "language/LanguageFile.h"
#include "language/LanguageTable.h"
#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/login/SkinnedLoginDialog.h"
#include "ui/skin/SkinPackage.h"

namespace dialer::ui {
namespace {

// Points DIALER_HOME at the temporary folder for the fixture's life and opens a registry store
// file inside it. The default skin package is unpacked into skins and also copied there as
// skin.sk, then the language file is loaded from that folder, so each dialog finds its definition
// file and its texts.
class SkinnedLogin : public testing::Test {
protected:
    SkinnedLogin()
        : home_("DIALER_HOME", folder.Path().string()),
          store(settings::RegistryStore::Open(platform::RegistryFile(folder / "registry"))) {
        std::vector<std::filesystem::path> unpacked;
        // The program folder as the main window leaves it: the package and its files.
        EXPECT_TRUE(skin::UnpackSkinPackage(DIALER_SKIN_PACKAGE, skins, unpacked));
        std::filesystem::copy_file(DIALER_SKIN_PACKAGE, skins / "skin.sk");
        language::LoadLanguageFile(skins);
    }

    // Replaces `from` by `to` in the window's definition file.
    void EditSkin(const std::string& from, const std::string& to) {
        const auto file = skins / "login_skin.ini";
        std::ifstream in(file, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        test::WriteFile(file, text);
    }

    static QLineEdit* Field(QWidget& dialog, const char* name) {
        return dialog.findChild<QLineEdit*>(name);
    }

    std::string Stored(const char* name) {
        std::string text;
        store->ReadString(name, text);
        return text;
    }

    test::TempFolder folder;
    test::ScopedEnv home_;
    std::filesystem::path skins = folder / "skins";
    std::unique_ptr<settings::RegistryStore> store;
    settings::AppSettings settings;
};

// The box is shown only in remember mode with a skin that allows it, and the stored user id and
// PIN fill the fields only when the marker is set and rememberMe is 1. A skin without the box
// hides it yet keeps it ticked. The skin edit stays for later iterations, which is why that case
// comes last.
TEST_F(SkinnedLogin, RememberBoxFollowsTheMarkerTheSkinAndTheStoredFlag) {
    const struct {
        const char* name;
        std::int32_t marker;
        bool skinAllows;
        std::int32_t rememberMe;
        bool shown, ticked, filled;
    } cases[] = {
        {"no remember mode", 0, true, 1, false, false, false},
        {"remember mode", settings::kRememberMarker, true, 0, true, false, false},
        {"remembered", settings::kRememberMarker, true, 1, true, true, true},
        {"skin without the box", settings::kRememberMarker, false, 1, false, true, true},
    };
    for (const auto& c : cases) {
        if (!c.skinAllows) {
            EditSkin("20,20,TRUE", "20,20,FALSE");
        }
        settings.rememberMarker = c.marker;
        settings.rememberMe = c.rememberMe;
        settings.userId = "1001";
        settings.pin = "2468";
        SkinnedLoginDialog dialog(0, settings, store.get());
        ASSERT_TRUE(dialog.Open()) << c.name;
        const auto* box = dialog.findChild<QCheckBox*>("REMEMBER");
        EXPECT_EQ(!box->isHidden(), c.shown) << c.name;
        EXPECT_EQ(box->isChecked(), c.ticked) << c.name;
        EXPECT_EQ(Field(dialog, "USER_ID")->text() == "1001", c.filled) << c.name;
        EXPECT_EQ(Field(dialog, "PIN")->text() == "2468", c.filled) << c.name;
    }
}

// Geometry, the password echo mode and the stay-on-top flag all come from the default skin, and
// each label's text is the language table's text for that label's name.
TEST_F(SkinnedLogin, WindowIsBuiltFromTheSkin) {
    SkinnedLoginDialog dialog(0, settings, store.get());
    ASSERT_TRUE(dialog.Open());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Field(dialog, "USER_ID")->geometry(), QRect(34, 94, 252, 32));
    EXPECT_EQ(Field(dialog, "PIN")->geometry(), QRect(34, 170, 252, 32));
    EXPECT_EQ(Field(dialog, "PIN")->echoMode(), QLineEdit::Password) << "the PIN as dots";
    for (const char* name : {"USERID_LABEL", "PIN_LABEL", "REMINDME_LABEL"}) {
        const auto& labels = dialog.Labels();
        const auto found = std::find_if(labels.begin(), labels.end(),
                                        [&](SkinLabel* label) { return label->Name() == name; });
        ASSERT_NE(found, labels.end()) << name;
        EXPECT_EQ((*found)->Text().toStdString(), language::LanguageTable::Instance().Get(name));
    }
}

// Typing 65 characters keeps 64. Return in the user id with an empty PIN keeps the window open and
// moves focus to the PIN; Enter with a PIN confirms with result 1 and copies both fields into the
// settings.
TEST_F(SkinnedLogin, FieldsTakeSixtyFourCharactersAndEnterConfirms) {
    SkinnedLoginDialog dialog(0, settings, store.get());
    ASSERT_TRUE(dialog.Open());
    dialog.show();
    QTest::keyClicks(Field(dialog, "USER_ID"), QString(65, QChar('7')));
    EXPECT_EQ(Field(dialog, "USER_ID")->text(), QString(64, QChar('7')));
    dialog.setResult(-1);
    QTest::keyClick(Field(dialog, "USER_ID"), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), -1) << "an empty PIN keeps the window open";
    EXPECT_EQ(dialog.focusWidget(), Field(dialog, "PIN"));
    QTest::keyClicks(Field(dialog, "PIN"), "2468");
    QTest::keyClick(Field(dialog, "PIN"), Qt::Key_Enter);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(settings.userId, std::string(64, '7'));
    EXPECT_EQ(settings.pin, "2468");
    // The throwaway string only receives the value; outside remember mode no UID value exists at
    // all.
    EXPECT_FALSE(store->ReadString("UID", *std::make_unique<std::string>()))
        << "nothing stored without remember mode";
}

// Confirming with an empty user id is refused even though the PIN has focus, and focus moves to
// the user id.
TEST_F(SkinnedLogin, EmptyUserIdIsRefusedWithFocusOnIt) {
    SkinnedLoginDialog dialog(0, settings, store.get());
    ASSERT_TRUE(dialog.Open());
    Field(dialog, "PIN")->setText("2468");
    Field(dialog, "PIN")->setFocus();
    dialog.setResult(-1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), -1);
    EXPECT_EQ(dialog.focusWidget(), Field(dialog, "USER_ID"));
}

// In remember mode a ticked box stores UID as the cipher of the user id and PIN joined by a colon.
// A second dialog, in mode 1 with rememberMe set, unticks the box: UID is emptied and ChkBox
// written as 0, the 1 preset in box proving that a value was read.
TEST_F(SkinnedLogin, RememberModeStoresAndUntickingClears) {
    settings.rememberMarker = settings::kRememberMarker;
    {
        SkinnedLoginDialog dialog(0, settings, store.get());
        ASSERT_TRUE(dialog.Open());
        Field(dialog, "USER_ID")->setText("1001");
        Field(dialog, "PIN")->setText("2468");
        dialog.findChild<QCheckBox*>("REMEMBER")->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.result(), 1);
    }
    EXPECT_EQ(settings::StringCipher().Decrypt(Stored("UID")), "1001:2468");
    settings.rememberMe = 1;
    {
        SkinnedLoginDialog dialog(1, settings, store.get());
        ASSERT_TRUE(dialog.Open());
        dialog.findChild<QCheckBox*>("REMEMBER")->setChecked(false);
        dialog.accept();
    }
    EXPECT_EQ(Stored("UID"), "") << "the next start shows the login window again";
    std::uint32_t box = 1;
    EXPECT_TRUE(store->ReadDword("ChkBox", box));
    EXPECT_EQ(box, 0u);
}

// The cancel button and closing the window both end with 100 in mode 0 and with 0 in mode 1.
TEST_F(SkinnedLogin, CancelButtonAndCloseEndWithHundredOnlyInModeZero) {
    for (const int mode : {0, 1}) {
        SkinnedLoginDialog dialog(mode, settings, store.get());
        ASSERT_TRUE(dialog.Open());
        dialog.show();
        const auto& buttons = dialog.Buttons();
        const auto cancel = std::find_if(buttons.begin(), buttons.end(), [](SkinButton* button) {
            return button->Name() == "LOGIN_CANCEL";
        });
        ASSERT_NE(cancel, buttons.end());
        QTest::mouseClick(*cancel, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), mode == 0 ? 100 : 0);

        SkinnedLoginDialog closed(mode, settings, store.get());
        ASSERT_TRUE(closed.Open());
        closed.show();
        closed.close();
        EXPECT_EQ(closed.result(), mode == 0 ? 100 : 0);
    }
}

// Without login_skin.ini Open fails and the window is never shown.
TEST_F(SkinnedLogin, WithoutItsDefinitionFileTheWindowEndsAtOnce) {
    std::filesystem::remove(skins / "login_skin.ini");
    SkinnedLoginDialog dialog(0, settings, store.get());
    EXPECT_FALSE(dialog.Open());
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace dialer::ui
