/*
 * Implements the main window's modal children. Each Run method builds its dialog on the stack over
 * the owner widget and runs it with exec, so the call blocks until the window closes and then
 * returns that window's result. Login and call log try the skinned window first and fall back to
 * the standard-control one when the skin cannot serve. The incoming call window uses the caller
 * and the answer and reject actions stored beforehand. It is reachable through incoming_ only
 * while it runs, which is what lets CloseIncomingCall end it from outside.
 */
#include "ui/PlainChildWindows.h"

#include "platform/Paths.h"
#include "ui/calllog/PlainCallLogDialog.h"
#include "ui/calllog/SkinnedCallLogDialog.h"
#include "ui/incoming/PlainIncomingCallDialog.h"
#include "ui/login/PlainLoginDialog.h"
#include "ui/login/SkinnedLoginDialog.h"
#include "ui/settings/PlainSettingsDialog.h"

namespace dialer::ui {

PlainChildWindows::PlainChildWindows(QWidget* owner, settings::RegistryStore* store,
                                     platform::NameResolver& resolver,
                                     app::RingtonePlayer* ringtones,
                                     media::MakeSoundRecorder makeRecorder)
    : owner_(owner),
      store_(store),
      resolver_(resolver),
      ringtones_(ringtones),
      makeRecorder_(std::move(makeRecorder)) {}

void PlainChildWindows::SetIncomingCallActions(std::function<void()> answer,
                                               std::function<void()> reject) {
    answer_ = std::move(answer);
    reject_ = std::move(reject);
}

int PlainChildWindows::RunLogin(int mode, settings::AppSettings& settings) {
    // The skinned dialog is built either way, but it only runs when Open reports success.
    SkinnedLoginDialog skinned(mode, settings, store_, owner_);
    if (skinned.Open()) {
        return skinned.exec();
    }
    // Without its skin the login window still has to ask: ending at once would send the
    // login again with the same credentials, round after round.
    PlainLoginDialog plain(mode, settings, store_, owner_);
    return plain.exec();
}

int PlainChildWindows::RunSettings(int tab, settings::AppSettings& settings) {
    PlainSettingsDialog dialog(tab, settings, store_, resolver_, ringtones_, owner_, makeRecorder_);
    return dialog.exec();
}

void PlainChildWindows::RunIncomingCall() {
    PlainIncomingCallDialog dialog(caller_, answer_, reject_, owner_);
    // Set before exec and cleared after it, so CloseIncomingCall reaches the dialog only while it
    // is running; the QPointer also turns null if the dialog is destroyed.
    incoming_ = &dialog;
    dialog.exec();
    incoming_ = nullptr;
}

std::string PlainChildWindows::RunCallLog(const std::filesystem::path& file,
                                          const settings::DialerFlags& flags) {
    // Drawn from the skin when the skin has the window; with standard controls otherwise.
    SkinnedCallLogDialog skinned(file, flags, owner_);
    if (skinned.LoadSkinFrom(platform::SkinsFolder())) {
        skinned.exec();
        return skinned.ChosenNumber();
    }
    PlainCallLogDialog dialog(file, flags, owner_);
    dialog.exec();
    return dialog.ChosenNumber();
}

void PlainChildWindows::CloseIncomingCall() {
    if (incoming_ != nullptr && incoming_->isVisible()) {
        incoming_->done(0);
    }
}

}  // namespace dialer::ui
