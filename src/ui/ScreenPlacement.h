#pragma once

// Windows placed where the user can reach them: pulled inside a screen's available area.

#include <QList>
#include <QRect>

namespace dialer::ui {

// The frame moved (and if need be shrunk) so that it lies inside `screen`.
QRect PullInsideScreen(QRect frame, const QRect& screen);

// Where a window of `size` reopens that was last at `saved`: inside the screen that
// shows most of it, or centred on the first screen when none shows any of it.
QPoint ReopenPosition(const QPoint& saved, const QSize& size, const QList<QRect>& screens);

}  // namespace dialer::ui
