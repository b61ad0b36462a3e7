#pragma once

// What the session logic needs of the main window itself. The Qt window implements it;
// tests use a recording fake.

#include <chrono>
#include <string>

#include "platform/MessageIcon.h"
#include "platform/MessagePoster.h"
#include "web/Promotion.h"

namespace dialer::app {

using platform::MessageIcon;

class MainWindowView : public platform::MessagePoster {
public:
    // Loads the window's look (and with it the language texts); false ends the start.
    virtual bool LoadSkin() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // The text of a display element named by the skin ("Call_STATUS", "CALL_TIMER", ...).
    virtual void SetElementText(const std::string& element, const std::string& text) = 0;
    virtual void SetVisible(bool visible) = 0;
    // Puts a number into the number box and brings the window forward (a telephone link
    // opened with the dialer); the box keeps the dialled number during a call.
    virtual void SetNumber(const std::string& number) = 0;
    // Opens the service's promotion page of a login answer in the browser window, at the
    // answer's place and size kept inside the screen.
    virtual void ShowPromotion(const web::Promotion& promotion) = 0;
    // A modal message box owned by the window.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    // Ends the window's modal loop; the application then shuts down.
    virtual void EndModal(int result) = 0;

    // Window timers by fixed id; starting a running id restarts it with the new period.
    virtual void StartTimer(int id, std::chrono::milliseconds period) = 0;
    virtual void KillTimer(int id) = 0;
};

}  // namespace dialer::app
