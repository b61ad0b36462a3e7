#pragma once

// The incoming call window with standard controls: who calls, which of the subscriber's
// numbers was called, and the answer and reject buttons.

#include <QDialog>

#include <functional>

#include "app/SipStack.h"

class QLabel;

namespace dialer::ui {

class PlainIncomingCallDialog final : public QDialog {
public:
    PlainIncomingCallDialog(const app::CallerInfo& caller, std::function<void()> answer,
                            std::function<void()> reject, QWidget* parent = nullptr);

    void reject() override;  // the reject button and closing the window

private:
    std::function<void()> answer_;
    std::function<void()> reject_;
};

}  // namespace dialer::ui
