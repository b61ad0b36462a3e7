/*
 * Shows a modal box with an Ok button. When DIALER_MESSAGES is exactly "stderr", it instead prints
 * "caption: text" to standard error and returns at once.
 */
#include "platform/qt/MessageBox.h"

#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dialer::platform {

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon) {
    const char* mode = std::getenv("DIALER_MESSAGES");
    // The variable is read on every call; if it is unset or holds any other value, the box is
    // shown.
    if (mode != nullptr && std::strcmp(mode, "stderr") == 0) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    // Error maps to Qt's Critical icon, and None keeps NoIcon.
    switch (icon) {
        case MessageIcon::Information:
            qtIcon = QMessageBox::Information;
            break;
        case MessageIcon::Warning:
            qtIcon = QMessageBox::Warning;
            break;
        case MessageIcon::Error:
            qtIcon = QMessageBox::Critical;
            break;
        case MessageIcon::None:
            break;
    }
    QMessageBox box(qtIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    // Texts may come from the network (a login refusal): never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // Blocks in a local event loop until the box is closed.
    box.exec();
}

}  // namespace dialer::platform
