// The login window driven offscreen: the fields, the refusals and remember mode.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "settings/StringCipher.h"
#include "support/TempFolder.h"
#include "ui/login/PlainLoginDialog.h"

namespace dialer::ui {
namespace {

class LoginDialog : public testing::Test {
protected:
    // The member initializer uses `folder`, so `folder` must stay declared before `store`; members
    // are built in declaration order, and reordering them would open the registry under a folder
    // not yet made.
    LoginDialog()
        : store(settings::RegistryStore::Open(platform::RegistryFile(folder / "registry"))) {}

    // Fills the two fields and the box and confirms; the dialog's result.
    int Confirm(PlainLoginDialog& dialog, const QString& user, const QString& pin, bool remember) {
        // The code relies on findChildren returning the user ID field first and the PIN field
        // second.
        const auto fields = dialog.findChildren<QLineEdit*>();
        fields.at(0)->setText(user);
        fields.at(1)->setText(pin);
        dialog.findChild<QCheckBox*>()->setChecked(remember);
        // -1 is a marker that accept() leaves alone when it refuses to close, so the caller can
        // tell a refusal (-1) from an accepted login (1).
        dialog.setResult(-1);
        dialog.accept();
        return dialog.result();
    }

    // Gives an empty string when the value is missing, since ReadString's result is ignored and
    // `text` starts empty.
    std::string Stored(const char* name) {
        std::string text;
        store->ReadString(name, text);
        return text;
    }

    dialer::test::TempFolder folder;
    std::unique_ptr<settings::RegistryStore> store;
    settings::AppSettings settings;
};

TEST_F(LoginDialog, RefusesEmptyFieldsAndLimitsThemToSixtyFourCharacters) {
    PlainLoginDialog dialog(0, settings, store.get());
    EXPECT_EQ(dialog.findChildren<QLineEdit*>().at(0)->maxLength(), 64);
    EXPECT_EQ(Confirm(dialog, "", "2468", false), -1) << "stays open";
    EXPECT_EQ(Confirm(dialog, "1001", "", false), -1);
    // Only with both fields filled does accept() close with 1 and copy the values into `settings`.
    EXPECT_EQ(Confirm(dialog, "1001", "2468", false), 1);
    EXPECT_EQ(settings.userId, "1001");
    EXPECT_EQ(settings.pin, "2468");
    // The throwaway string only serves as ReadString's out-parameter; the check is on its return
    // value.
    EXPECT_FALSE(store->ReadString("UID", *std::make_unique<std::string>()))
        << "nothing stored without remember mode";
}

TEST_F(LoginDialog, RememberModeStoresAndClearsTheCredentials) {
    // With the marker set, the remember box is shown rather than hidden.
    settings.rememberMarker = settings::kRememberMarker;
    {
        PlainLoginDialog dialog(0, settings, store.get());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>()->isHidden());
        EXPECT_EQ(Confirm(dialog, "1001", "2468", true), 1);
    }
    // The stored UID is the cipher text of "user:PIN", so decrypting it gives "1001:2468".
    EXPECT_EQ(settings::StringCipher().Decrypt(Stored("UID")), "1001:2468");
    EXPECT_EQ(Stored("ChkBox"), "1");
    {
        // In mode 1 the dialog fills its fields from the stored credentials.
        PlainLoginDialog dialog(1, settings, store.get());
        EXPECT_EQ(dialog.findChildren<QLineEdit*>().at(0)->text(), "1001") << "filled";
        // Confirming with the box cleared empties UID and stores "0" in ChkBox.
        EXPECT_EQ(Confirm(dialog, "1001", "2468", false), 1);
    }
    EXPECT_EQ(Stored("UID"), "");
    EXPECT_EQ(Stored("ChkBox"), "0");
}

TEST_F(LoginDialog, CancelClosesTheProgramOnlyInModeZero) {
    PlainLoginDialog atStart(0, settings, store.get());
    atStart.reject();
    // Cancel yields 100 in mode 0 but 0 in mode 1.
    EXPECT_EQ(atStart.result(), 100);
    PlainLoginDialog fromButton(1, settings, store.get());
    fromButton.reject();
    EXPECT_EQ(fromButton.result(), 0);
}

TEST_F(LoginDialog, EnterInTheFieldsConfirms) {
    PlainLoginDialog dialog(0, settings, store.get());
    // The dialog is shown so that focus and key events reach its fields.
    dialog.show();
    const auto fields = dialog.findChildren<QLineEdit*>();
    EXPECT_EQ(fields.at(1)->echoMode(), QLineEdit::Password) << "the PIN shows as dots";
    fields.at(0)->setText("1001");
    fields.at(1)->setText("2468");
    fields.at(1)->setFocus();
    dialog.setResult(-1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key press at once, so the result can be checked on the next line.
    QApplication::sendEvent(fields.at(1), &enter);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(settings.pin, "2468");
}

}  // namespace
}  // namespace dialer::ui
