/*
 * Declares the ChildWindows implementation that opens each modal child of the main window. It
 * keeps the owner widget, settings store, name resolver, ringtone player and recorder factory to
 * hand to every dialog it builds. It also keeps the caller and the answer and reject actions,
 * which must be set before RunIncomingCall uses them.
 */
#pragma once

// The main window's modal children, built from standard controls.

#include <QPointer>

#include <functional>

#include "app/ChildWindows.h"
#include "app/RingtonePlayer.h"
#include "media/SoundRecorder.h"
#include "platform/NameResolver.h"
#include "settings/RegistryStore.h"

class QDialog;
class QWidget;

namespace dialer::ui {

class PlainChildWindows final : public app::ChildWindows {
public:
    PlainChildWindows(QWidget* owner, settings::RegistryStore* store,
                      platform::NameResolver& resolver, app::RingtonePlayer* ringtones,
                      media::MakeSoundRecorder makeRecorder = {});

    // What the incoming call window's buttons do (the main window's session).
    void SetIncomingCallActions(std::function<void()> answer, std::function<void()> reject);

    int RunLogin(int mode, settings::AppSettings& settings) override;
    int RunSettings(int tab, settings::AppSettings& settings) override;
    // Only stores the caller; the next RunIncomingCall shows it, so this has to come first.
    void SetIncomingCaller(const app::CallerInfo& caller) override { caller_ = caller; }
    void RunIncomingCall() override;
    void CloseIncomingCall() override;
    std::string RunCallLog(const std::filesystem::path& file,
                           const settings::DialerFlags& flags) override;

private:
    QWidget* owner_;
    settings::RegistryStore* store_;
    platform::NameResolver& resolver_;
    app::RingtonePlayer* ringtones_;
    media::MakeSoundRecorder makeRecorder_;
    app::CallerInfo caller_;
    std::function<void()> answer_;
    std::function<void()> reject_;
    // Guarded pointer to the running incoming call dialog; null outside RunIncomingCall.
    QPointer<QDialog> incoming_;
};

}  // namespace dialer::ui
