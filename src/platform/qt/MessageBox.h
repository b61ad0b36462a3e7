#pragma once

// Message boxes with a caption and an icon. With DIALER_MESSAGES=stderr (scripts, tests,
// headless runs) the text goes to standard error instead and counts as confirmed.

#include <string>

#include "platform/MessageIcon.h"

class QWidget;

namespace dialer::platform {

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon);

}  // namespace dialer::platform
