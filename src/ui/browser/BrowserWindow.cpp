/*
 * Starts dialer-browser from the executable's folder for one page, passing the title, frame and
 * icon as options and the address on standard input. When that program is absent or fails to
 * start, the desktop's browser opens the page instead. The QProcess is parented to owner and
 * deletes itself once it finishes.
 */
#include "ui/browser/BrowserWindow.h"

#include <QDesktopServices>
#include <QProcess>

#include "platform/Paths.h"

namespace dialer::ui {

void OpenBrowserPage(QObject* owner, const QUrl& page, const QString& title, const QRect& frame,
                     const std::filesystem::path& iconFile) {
    const auto program = platform::ExecutableFolder() / "dialer-browser";
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(program, ignored)) {
        QDesktopServices::openUrl(page);
        return;
    }
    auto* browser = new QProcess(owner);
    browser->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(browser, &QProcess::finished, browser, &QObject::deleteLater);
    QObject::connect(browser, &QProcess::errorOccurred, browser,
                     [browser, page](QProcess::ProcessError error) {
                         // Only a failure to start falls back to the desktop browser; other
                         // process errors are left alone.
                         if (error == QProcess::FailedToStart) {
                             QDesktopServices::openUrl(page);
                             browser->deleteLater();
                         }
                     });
    QStringList arguments{"--caption", title, "--frame",
                          QString("%1,%2,%3,%4")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())};
    if (!iconFile.empty()) {
        arguments << "--window-icon" << QString::fromStdString(iconFile.string());
    }
    browser->start(QString::fromStdString(program.string()), arguments);
    // Written right after start; QProcess buffers the write until the child runs, and closing the
    // channel ends the single line the child reads.
    browser->write(page.toEncoded() + "\n");
    browser->closeWriteChannel();
}

}  // namespace dialer::ui
