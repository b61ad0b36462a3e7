// The slide-in notifier on a clock of the test's own: its steps, its stay, and what a
// second message does in each state.

#include <gtest/gtest.h>

#include <QTest>
#include <map>

#include "ui/tray/TaskbarNotifier.h"

namespace dialer::ui {
namespace {

// Timers on a clock that only the test moves.
class ClockTimers final : public NotifierTimers {
public:
    // Start replaces any entry under the same id, so a restarted timer counts its first period
    // from the current clock. Started at now 0 with period 5, it first fires at 5.
    void Start(int id, int periodMs) override { running[id] = {periodMs, now + periodMs}; }
    void Stop(int id) override { running.erase(id); }
    // Moves the clock, firing every timer that falls due on the way, in time order.
    void Advance(long ms) {
        // The end is fixed before any timer fires, so a timer started from inside a callback only
        // fires in this call if it falls due by this end.
        const long end = now + ms;
        // Each pass fires one timer and then scans again, because OnTimer may start or stop
        // timers. The cap of 100000 firings stops a period of 0, whose due time never moves, from
        // looping forever.
        for (int fired = 0; fired < 100000; ++fired) {
            auto next = running.end();
            for (auto timer = running.begin(); timer != running.end(); ++timer) {
                // Picks the earliest due time. On a tie the strict comparison keeps the lowest id,
                // the first one the map yields.
                if (timer->second.due <= end &&
                    (next == running.end() || timer->second.due < next->second.due)) {
                    next = timer;
                }
            }
            if (next == running.end()) {
                break;
            }
            now = next->second.due;
            // The next due time is set before OnTimer runs, and the entry is not touched
            // afterwards. A Stop from inside the callback can erase it, and a Start can overwrite
            // it.
            next->second.due += next->second.period;
            notifier->OnTimer(next->first);
        }
        // The clock always lands on the end, so Advance(4) then Advance(1) reaches 5 just as
        // Advance(5) would.
        now = end;
    }

    struct Running {
        int period;
        long due;
    };
    std::map<int, Running> running;
    long now = 0;
    CTaskbarNotifier* notifier = nullptr;
};

class Notifier : public testing::Test {
protected:
    Notifier() {
        timers.notifier = &notifier;
        // The 200 by 100 size is what the expected positions are built from. The notifier's right
        // edge meets the work area's, so x is 1000 - 200 = 800.
        notifier.SetSkin({}, std::nullopt, QSize(200, 100));
        // The taskbar at the bottom: the work area ends 100 pixels above the screen's end.
        notifier.SetScreenAreas([] {
            return std::pair{QRect(0, 0, 1000, 900), QRect(0, 0, 1000, 1000)};
        });
    }
    ClockTimers timers;
    // The click callback only counts calls, so a test can see that a click reached it.
    CTaskbarNotifier notifier{&timers, [this] { ++clicks; }};
    int clicks = 0;
};

TEST_F(Notifier, SlidesUpOnePixelEveryFiveMillisecondsStaysAndSlidesBack) {
    // A 500 ms slide over the 100 pixel height gives one pixel per 5 ms, which is the show timer's
    // period. After 500 ms the top is at 900 - 100 = 800.
    notifier.Show("Hello", 500, 6000, 500, 1);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kAppearing);
    EXPECT_EQ(notifier.pos(), QPoint(800, 900)) << "starts at the taskbar's edge";
    EXPECT_EQ(timers.running.at(CTaskbarNotifier::kShowTimer).period, 5);
    timers.Advance(4);
    EXPECT_EQ(notifier.pos().y(), 900);
    timers.Advance(1);
    EXPECT_EQ(notifier.pos().y(), 899);
    timers.Advance(495);
    EXPECT_EQ(notifier.pos(), QPoint(800, 800)) << "fully out after 500 ms";
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kWaiting);
    // The 6000 ms stay starts when the slide ends, so the state changes only on its last
    // millisecond.
    timers.Advance(5999);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kWaiting);
    timers.Advance(1);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kDisappearing);
    // Half of the 500 ms slide back moves 50 of the 100 pixels: 800 + 50 = 850.
    timers.Advance(250);
    EXPECT_EQ(notifier.pos().y(), 850);
    timers.Advance(250);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kHidden);
    EXPECT_FALSE(notifier.isVisible());
    EXPECT_TRUE(timers.running.empty());
}

TEST_F(Notifier, ASecondMessageRestartsTheStayOrBringsItBackAtOnce) {
    notifier.Show("first", 500, 6000, 500, 1);
    // This lands 3000 ms into the 6000 ms stay.
    timers.Advance(500 + 3000);
    notifier.Show("second", 500, 6000, 500, 1);
    EXPECT_EQ(notifier.Text(), "second");
    timers.Advance(5999);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kWaiting) << "the stay began again";
    // 100 ms into the slide back is 20 pixels at 5 ms each: 800 + 20 = 820.
    timers.Advance(1 + 100);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kDisappearing);
    EXPECT_EQ(notifier.pos().y(), 820);

    // A message while sliding back jumps straight to fully shown and stops the slide back.
    notifier.Show("third", 500, 6000, 500, 1);
    EXPECT_EQ(notifier.CurrentState(), CTaskbarNotifier::kWaiting);
    EXPECT_EQ(notifier.pos(), QPoint(800, 800)) << "back out at once";
    EXPECT_FALSE(timers.running.contains(CTaskbarNotifier::kHideTimer));
    QTest::mouseClick(&notifier, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "a click opens the dialer";
}

TEST_F(Notifier, SlidesFromWhereverTheTaskbarIs) {
    struct Case {
        QRect work;
        QPoint start, shown;
        int period;
    };
    const QRect screen(0, 0, 1000, 1000);
    const Case cases[] = {
        {{0, 0, 900, 1000}, {900, 900}, {700, 900}, 2},     // right: the width, 500 / 200
        {{100, 0, 900, 1000}, {-100, 900}, {100, 900}, 2},  // left
        {{0, 50, 1000, 950}, {800, -50}, {800, 50}, 5},     // top
    };
    for (const Case& c : cases) {
        // Hiding first makes each Show start from hidden rather than take the second-message path.
        notifier.Hide();
        notifier.SetScreenAreas([&] { return std::pair{c.work, screen}; });
        notifier.Show("x", 500, 6000, 500, 1);
        // The start lies just outside the work area on the taskbar side: 100 - 200 = -100 for the
        // left case and 50 - 100 = -50 for the top case.
        EXPECT_EQ(notifier.pos(), c.start) << c.work.x() << "," << c.work.y();
        // The period is the slide time over the distance in pixels, with integer division. A side
        // taskbar slides the 200 pixel width, 500 / 200 = 2; a top one slides the 100 pixel
        // height, 500 / 100 = 5.
        EXPECT_EQ(timers.running.at(CTaskbarNotifier::kShowTimer).period, c.period);
        timers.Advance(500);
        EXPECT_EQ(notifier.pos(), c.shown) << c.work.x() << "," << c.work.y();
    }
}

TEST(NotifierRegion, CutsOutThePixelsOfTheTransparentColour) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Only pixels exactly equal to the given colour are cut. The two corners go, but the other
    // edge pixels keep the bounding rectangle at the full 40 by 20.
    picture.setPixel(0, 0, qRgb(255, 0, 255));
    picture.setPixel(39, 19, qRgb(255, 0, 255));
    picture.setPixel(10, 10, qRgb(254, 0, 255));  // close is not the same
    const QRegion region = NotifierRegion(picture, QColor(255, 0, 255));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(39, 19)));
    EXPECT_TRUE(region.contains(QPoint(10, 10)));
    EXPECT_TRUE(region.contains(QPoint(1, 0)));
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 40, 20));
}

}  // namespace
}  // namespace dialer::ui
