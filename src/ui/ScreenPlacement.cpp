/*
 * Keeps windows reachable: PullInsideScreen shrinks and shifts a frame into one screen rectangle,
 * and ReopenPosition picks which screen a saved position is pulled into.
 */
#include "ui/ScreenPlacement.h"

#include <algorithm>

namespace dialer::ui {

QRect PullInsideScreen(QRect frame, const QRect& screen) {
    frame.setSize(frame.size().boundedTo(screen.size()));
    // The upper bound is the last left edge that still fits: for a screen spanning 0..1919 and a
    // width of 800, right() - width + 1 = 1120; shrinking first keeps that bound at or above the
    // lower one.
    frame.moveLeft(std::clamp(frame.left(), screen.left(), screen.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), screen.top(), screen.bottom() - frame.height() + 1));
    return frame;
}

QPoint ReopenPosition(const QPoint& saved, const QSize& size, const QList<QRect>& screens) {
    if (screens.isEmpty()) {
        return saved;
    }
    const QRect frame(saved, size);
    const QRect* best = nullptr;
    long long bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(frame);
        // The area is computed as long long so large frames cannot overflow int; a screen the
        // frame misses yields no area above zero and never wins.
        const long long area = static_cast<long long>(shown.width()) * shown.height();
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (best == nullptr) {
        QRect centred(QPoint(), size);
        centred.moveCenter(screens.front().center());
        return PullInsideScreen(centred, screens.front()).topLeft();
    }
    return PullInsideScreen(frame, *best).topLeft();
}

}  // namespace dialer::ui
