#pragma once

// The incoming call window (inbound_skin.ini): who calls, which of the subscriber's
// numbers was called, and answer and reject. It does nothing on the network itself: the
// buttons call back into the main window's session. Enter answers, Escape and the close
// box reject. When the call arrives while the main window is hidden in the tray, the
// window still comes to the front and asks the desktop for attention.

#include <functional>
#include <string>

#include "ui/skin/SkinnedDialog.h"

namespace dialer::ui {

// The three caller texts as the window shows them.
struct IncomingCallerTexts {
    std::string did;          // the called number
    std::string displayName;  // the caller's name
    std::string ani;          // the caller's number
};

// The stack's fallback words ("Unknown Number", "Unknown Name", and for the caller's
// number also "Anonymous" with or without quotes; exact and case-sensitive) and empty
// texts become the language texts of the UNKNOWN keys.
IncomingCallerTexts CallerTexts(const std::string& callerNumber, const std::string& callerName,
                                const std::string& calledNumber);

class IncomingCallWindow final : public SkinnedDialog {
public:
    // Results of the modal run.
    static constexpr int kAnswered = 1;
    static constexpr int kRejected = 2;

    IncomingCallWindow(std::function<void()> answer, std::function<void()> reject,
                       QWidget* parent = nullptr);

    void SetCaller(const std::string& callerNumber, const std::string& callerName,
                   const std::string& calledNumber);

    // Loads the skin and fills the labels; false when the skin cannot be loaded, after
    // the call was rejected.
    bool Open();
    // Open, then modal until answered or rejected; the result.
    int Run();
    // The call ended elsewhere (the caller hung up, nobody answered): closes the window
    // without another reject.
    void CloseFromOutside();

    void Answer();
    void reject() override;  // reject buttons, Escape and the close box

    bool LoadSkin() override;
    void OnSkinCommand(int command) override;
    void OnSkinText(int index, const std::string& name, const std::string& lastText) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> answer_;
    std::function<void()> reject_;
    std::string callerNumber_;
    std::string callerName_;
    std::string calledNumber_;
    bool skinLoaded_ = false;
    bool ended_ = false;
};

}  // namespace dialer::ui
