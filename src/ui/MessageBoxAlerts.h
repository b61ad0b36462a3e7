#pragma once

// The SIP stack's failure messages as message boxes (error icon, no owner), shown on the
// window thread whichever thread reports them.

#include "sip/UserAlerts.h"

namespace dialer::ui {

class MessageBoxAlerts final : public sip::UserAlerts {
public:
    void ShowError(const std::string& text, const std::string& caption) override;
};

}  // namespace dialer::ui
