/*
 * Turns a link's placement word and rectangle into the browser window's frame. POS takes the
 * rectangle as given and CENTER centres its size on the screen. LEFT, RIGHT, TOP and BOTTOM set it
 * flush against that side of the main window, top- or left-aligned with it. The frame is then
 * pulled inside the screen. Unknown links, unknown words and empty sizes get the whole screen less
 * a 25-pixel strip at the bottom.
 */
#include "ui/browser/BrowserPlacement.h"

#include <algorithm>

#include "ui/ScreenPlacement.h"

namespace dialer::ui {
namespace {

// The whole screen less a strip at the bottom: where a page opens that has no place.
QRect WholeScreen(const QRect& screen) {
    return {screen.topLeft(), QSize(screen.width(), std::max(0, screen.height() - 25))};
}

}  // namespace

QRect PlaceBrowserWindow(const LinkPlacement* link, const QRect& mainWindow, const QRect& screen) {
    if (link == nullptr) {
        return WholeScreen(screen);
    }
    const QSize size = link->rect.size();
    QRect frame;
    if (link->word == "POS") {
        frame = link->rect;
    } else if (link->word == "CENTER") {
        frame = QRect(QPoint(), size);
        frame.moveCenter(screen.center());
    } else if (link->word == "LEFT") {
        // The frame's right edge lands one pixel left of the main window; RIGHT uses right() + 1
        // because QRect::right is inclusive.
        frame = QRect(QPoint(mainWindow.left() - size.width(), mainWindow.top()), size);
    } else if (link->word == "RIGHT") {
        frame = QRect(QPoint(mainWindow.right() + 1, mainWindow.top()), size);
    } else if (link->word == "TOP") {
        frame = QRect(QPoint(mainWindow.left(), mainWindow.top() - size.height()), size);
    } else if (link->word == "BOTTOM") {
        frame = QRect(QPoint(mainWindow.left(), mainWindow.bottom() + 1), size);
    } else {
        return WholeScreen(screen);
    }
    if (frame.isEmpty()) {
        return WholeScreen(screen);
    }
    return PullInsideScreen(frame, screen);
}

}  // namespace dialer::ui
