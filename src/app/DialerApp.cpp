/*
 * Runs start-up in order: take the per-user instance lock, open the socket layer, then run the
 * main window until it closes.
 */
#include "app/DialerApp.h"

#include "app/InstanceLock.h"
#include "app/LinkHandOff.h"
#include "platform/UdpSocket.h"

namespace dialer::app {

DialerApp::DialerApp(Hooks hooks, std::string link)
    : hooks_(std::move(hooks)), link_(std::move(link)) {}

int DialerApp::Run() {
    instanceLock_ = AcquireInstanceLock(InstanceLockPath());
    if (!instanceLock_) {
        // Without the lock another copy is running. Handing the link to it ends this start with
        // code 0; otherwise the user is told and the code is 1.
        if (!link_.empty() && HandOffLink(LinkHandOffPath(), link_)) {
            return 0;
        }
        hooks_.showMessage("The Application is already running...\nPress Ok to exit", "Error",
                           MessageIcon::None);
        return 1;
    }
    // The socket layer must be usable before any window opens.
    if (!platform::UdpSocket::Open()) {
        hooks_.showMessage("Error E101. Please contact customer service", "Error",
                           MessageIcon::Warning);
        return 1;
    }
    hooks_.runMainWindow(settings_);
    return 0;
}

}  // namespace dialer::app
