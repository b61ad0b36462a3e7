#pragma once

// Opens a web page of the service in the dialer's browser window: a process of its own
// (dialer-browser, with Qt WebEngine) started for each page, so the dialer itself never
// loads the browser engine. Without that program the desktop's browser shows the page.

#include <QRect>
#include <QString>
#include <QUrl>
#include <filesystem>

class QObject;

namespace dialer::ui {

// The window is placed at `frame`, kept on top, titled `title` and shown. `owner` keeps
// the browser process's handle until it ends.
void OpenBrowserPage(QObject* owner, const QUrl& page, const QString& title, const QRect& frame,
                     const std::filesystem::path& iconFile);

}  // namespace dialer::ui
