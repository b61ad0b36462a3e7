// Where windows open: the browser window by its link's placement word, and the main
// window where the user left it, always inside a screen.

#include <gtest/gtest.h>

#include "ui/ScreenPlacement.h"
#include "ui/browser/BrowserPlacement.h"

namespace dialer::ui {
namespace {

TEST(BrowserPlacement, EveryWordEndsInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QRect whole(0, 0, 1280, 775);          // the screen less 25 pixels
    const QRect mainWindow(100, 150, 320, 626);  // near the left edge
    struct Case {
        const char* word;
        QRect link;
        QRect frame;
    };
    const Case cases[] = {
        {"POS", {50, 60, 640, 480}, {50, 60, 640, 480}},
        {"POS", {1000, 600, 640, 480}, {640, 320, 640, 480}},  // pulled back in
        {"CENTER", {0, 0, 640, 480}, {320, 160, 640, 480}},
        {"LEFT", {0, 0, 300, 200}, {0, 150, 300, 200}},  // no room on the left
        {"RIGHT", {0, 0, 300, 200}, {420, 150, 300, 200}},
        {"TOP", {0, 0, 300, 200}, {100, 0, 300, 200}},
        {"BOTTOM", {0, 0, 300, 200}, {100, 600, 300, 200}},  // pulled up from 776
        {"RIGHT", {0, 0, 2000, 1000}, {0, 0, 1280, 800}},    // larger than the screen
        {"center", {0, 0, 640, 480}, whole},                 // words are exact
        {"", {0, 0, 640, 480}, whole},
    };
    for (const Case& c : cases) {
        const LinkPlacement link{c.link, c.word};
        EXPECT_EQ(PlaceBrowserWindow(&link, mainWindow, screen), c.frame) << c.word;
    }
    EXPECT_EQ(PlaceBrowserWindow(nullptr, mainWindow, screen), whole) << "a missing link";
    const QRect right(1280, 0, 1920, 1080);  // a second screen right of the first
    const LinkPlacement center{{0, 0, 640, 480}, "CENTER"};
    EXPECT_EQ(PlaceBrowserWindow(&center, mainWindow, right), QRect(1920, 300, 640, 480));
}

TEST(MainWindowPosition, ReopensInsideAVisibleScreen) {
    const QList<QRect> screens{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    const QSize size(320, 626);
    struct Case {
        QPoint saved, reopened;
    };
    const Case cases[] = {
        {{200, 100}, {200, 100}},    // where it was
        {{1500, 300}, {1500, 300}},  // on the second screen
        {{1200, 100}, {1280, 100}},  // astride both: into the one that shows most
        {{-100, 100}, {0, 100}},     // partly off the left edge
        {{5000, 5000}, {480, 87}},   // a screen that is gone: centred on the first
        {{300, 700}, {300, 174}},    // below the bottom
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReopenPosition(c.saved, size, screens), c.reopened)
            << c.saved.x() << "," << c.saved.y();
    }
}

}  // namespace
}  // namespace dialer::ui
