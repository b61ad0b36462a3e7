/*
 * Shows a stack error as an ownerless message box: directly on the application's thread or when
 * there is no application, otherwise queued to that thread.
 */
#include "ui/MessageBoxAlerts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/qt/MessageBox.h"

namespace dialer::ui {

void MessageBoxAlerts::ShowError(const std::string& text, const std::string& caption) {
    const auto show = [text, caption] {
        platform::ShowMessageBox(nullptr, text, caption, platform::MessageIcon::Error);
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        show();
        return;
    }
    // Returns at once; the box appears when the application's event loop runs the lambda, whose
    // copied text and caption outlive the caller's strings.
    QMetaObject::invokeMethod(application, show, Qt::QueuedConnection);
}

}  // namespace dialer::ui
