// The main window's login through the service's web service: sending the login, and
// applying its answer, or going back to the login window when it fails.

#include "app/MainDialerWindow.h"

namespace dialer::app {

void MainDialerWindow::WebLogin() {
    parts_.account.PrepareLogin();
    if (state_.stackStarted) {
        parts_.history.SaveRedial();
    }
    // A login that cannot be sent (no service address, a URL the downloader cannot
    // fetch) would never be answered: it ends in the login error at once.
    if (parts_.account.ServiceAddress().empty() ||
        !parts_.account.SendLogin(settings_.userId, settings_.pin, kLoginAnswer)) {
        parts_.view.ShowMessage(Text("IDSLOGIN_ERROR"), Text("APP_NAME"), MessageIcon::Error);
        parts_.view.Post(kShowLogin, 0, 0);
        return;
    }
    parts_.view.Post(kSessionEvent, kEventLoggingIn, 0);
}

void MainDialerWindow::OnLoginAnswer() {
    if (parts_.ringDownloads != nullptr) {
        parts_.ringDownloads->Clear();  // a login starts the ring-tone downloads over
    }
    if (settings_.dialerFlags.showLoginOnly != 0) {
        parts_.view.SetVisible(true);
    }
    state_.busy = true;
    const LoginOutcome outcome = parts_.account.ReadLoginAnswer();
    switch (outcome.kind) {
        case LoginAnswerKind::kTransferFailed:
            state_.busy = false;  // the settings window must open again after a failure
            parts_.view.ShowMessage(Text("IDSLOGIN_ERROR"), Text("APP_NAME"), MessageIcon::None);
            BackToLoginWindow();
            break;
        case LoginAnswerKind::kMissing:
            state_.busy = false;
            break;
        case LoginAnswerKind::kRefused:
            LoginRefused(outcome.description);
            break;
        case LoginAnswerKind::kAccepted:
            ApplyLogin(outcome);
            break;
    }
}

void MainDialerWindow::LoginRefused(const std::string& description) {
    state_.busy = false;
    parts_.view.SetElementText("USER_BALANCE", "");
    if (description.empty()) {
        parts_.view.ShowMessage(Text("IDSLOGIN_ERROR"), Text("APP_NAME"), MessageIcon::Error);
    } else {
        parts_.view.ShowMessage(description, Text("APP_NAME"), MessageIcon::None);
    }
    // The answer goes before the next login is sent, which writes a new one in its place.
    parts_.account.EndLoginAnswer();
    BackToLoginWindow();
}

void MainDialerWindow::BackToLoginWindow() {
    if (RunLoginWindow(0) == kLoginResultClose) {
        parts_.view.Post(kCloseMessage, 0, 0);
    } else {
        WebLogin();
    }
}

void MainDialerWindow::ApplyLogin(const LoginOutcome& outcome) {
    const int upgrade = parts_.account.CheckUpgrade();
    if (upgrade == kUpgradeCloseApplication || upgrade == kUpgradeStarted) {
        parts_.view.Post(kCloseMessage, 0, 0);
        return;
    }
    if (upgrade != kUpgradeContinue) {
        return;  // the upgrade offer is still open; the window stays busy
    }
    settings_.userId = outcome.userId;
    settings_.pin = outcome.pin;
    const LoginProvision provision = parts_.account.Provision(settings_);
    state_.didList = provision.didList;
    state_.testNumber = provision.testNumber;

    StartSipSession();
    parts_.history.LoadRedial();
    settings::SaveSettings(settings_, parts_.store, parts_.environment.resolver);
    parts_.sip.Register(state_.didList);
    if (provision.promotion) {
        parts_.view.ShowPromotion(*provision.promotion);
    }
    if (provision.balance) {
        parts_.view.SetElementText("USER_BALANCE", *provision.balance);
    }
    if (provision.userName) {
        parts_.view.SetElementText("USER_NAME", *provision.userName);
    }
    parts_.view.Post(kSessionEvent, kEventEndedLocally, 0);
    state_.busy = false;
    // The answer holds the subscriber's credentials: it goes before the settings window
    // may open and wait for the user.
    parts_.account.EndLoginAnswer();
    if (settings_.audioDevice.empty()) {
        if (settings_.dialerFlags.openSettingsWithoutAudioDevice == 1) {
            SettingsButton();
        } else {
            settings_.audioDeviceIndex = 0;
        }
    }
}

}  // namespace dialer::app
