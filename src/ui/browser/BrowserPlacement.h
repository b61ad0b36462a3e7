#pragma once

// Where a browser window opens: the link table of the login answer names a placement
// word and a rectangle for each link number. Whatever the word, the window ends inside
// the screen's available area.

#include <QRect>
#include <map>
#include <string>

namespace dialer::ui {

struct LinkPlacement {
    QRect rect;        // x, y, width, height as the login answer gives them
    std::string word;  // "POS", "CENTER", "LEFT", "RIGHT", "TOP", "BOTTOM" or another
};

using LinkTable = std::map<int, LinkPlacement>;

// The browser window's frame for `link` (null: a number the table does not hold) next to
// the main window `mainWindow` on a screen whose available area is `screen`.
QRect PlaceBrowserWindow(const LinkPlacement* link, const QRect& mainWindow, const QRect& screen);

}  // namespace dialer::ui
