/*
 * Tests passing a link from a second dialer copy to a running one over a Unix stream socket at a
 * given path. LinkHandOffListener::Listen opens the listener, and Receive yields a link only when
 * a sender is waiting, so the tests poll it. HandOffLink runs on another thread, because it
 * reports success only after the listener has taken the link. The cases cover a stale socket file,
 * no listener, malformed links, silent or flooding senders, and DialerApp handing its start link
 * to the copy that holds the instance lock.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "app/DialerApp.h"
#include "app/InstanceLock.h"
#include "app/LinkHandOff.h"
#include "support/TempFolder.h"

namespace dialer::app {
namespace {

using namespace std::chrono_literals;

// Receives on the listener until a link arrives or the time is up.
std::optional<std::string> ReceiveWithin(LinkHandOffListener& listener,
                                         std::chrono::milliseconds time) {
    // steady_clock keeps the deadline unaffected by wall-clock changes. Each empty Receive is
    // followed by a 10 ms pause, so the loop does not spin.
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        if (auto link = listener.Receive()) {
            return link;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(LinkHandOff, LinkReachesTheListenerWhichConfirmsIt) {
    dialer::test::TempFolder folder;
    const auto path = folder / "links";
    auto listener = LinkHandOffListener::Listen(path);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(listener->Receive()) << "no sender waits yet";

    // The sender runs on another thread because it can only finish once this thread's Receive has
    // read the link.
    auto sent = std::async(std::launch::async, [&] { return HandOffLink(path, "tel:+44123"); });
    EXPECT_EQ(ReceiveWithin(*listener, 3s), "tel:+44123");
    EXPECT_TRUE(sent.get());
}

TEST(LinkHandOff, SenderWaitsForACopyThatIsStillStarting) {
    dialer::test::TempFolder folder;
    const auto path = folder / "links";
    // A socket file left by a copy that ended: nobody listens on it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // Binding and then closing without listen leaves the socket file on disk with nothing
    // accepting, so connecting to it is refused.
    const int ended = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(ended, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(ended);

    auto sent = std::async(std::launch::async, [&] { return HandOffLink(path, "sip:600@h"); });
    // The sender starts against the dead file and the listener appears only 300 ms later.
    // HandOffLink must keep retrying, and Listen must succeed on a path where a file already
    // exists.
    std::this_thread::sleep_for(300ms);
    auto listener = LinkHandOffListener::Listen(path);
    ASSERT_TRUE(listener);
    EXPECT_EQ(ReceiveWithin(*listener, 3s), "sip:600@h");
    EXPECT_TRUE(sent.get());
}

TEST(LinkHandOff, FailsWithoutAListenerOrForABadLink) {
    dialer::test::TempFolder folder;
    const auto path = folder / "links";
    // With no listener, HandOffLink gives up after the 300 ms it is given; the 2 s bound checks
    // that it does not wait much longer.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HandOffLink(path, "tel:600", 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    auto listener = LinkHandOffListener::Listen(path);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(HandOffLink(path, "tel:600\ntel:700", 300ms)) << "one line per link";
    EXPECT_FALSE(HandOffLink(path, "", 300ms));
    EXPECT_FALSE(HandOffLink(folder / std::string(200, 'x'), "tel:600", 300ms))
        << "a path longer than a socket address";
}

TEST(LinkHandOff, SilentOrOverlongSenderIsDroppedWithoutBlocking) {
    dialer::test::TempFolder folder;
    const auto path = folder / "links";
    auto listener = LinkHandOffListener::Listen(path);
    ASSERT_TRUE(listener);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    const auto connectRaw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    };

    // A connected sender that sends nothing must not make Receive wait for data; it must return
    // empty well within 2 s.
    const int silent = connectRaw();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener->Receive());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ::close(silent);

    // 4096 bytes with no line end are too long for one link, so the listener drops this sender
    // instead of reading on.
    const int flood = connectRaw();
    const std::string lots(4096, '1');
    ASSERT_EQ(::send(flood, lots.data(), lots.size(), 0), static_cast<ssize_t>(lots.size()));
    EXPECT_FALSE(listener->Receive());
    ::close(flood);

    // The listener still serves the next sender.
    auto sent = std::async(std::launch::async, [&] { return HandOffLink(path, "tel:600"); });
    EXPECT_EQ(ReceiveWithin(*listener, 3s), "tel:600");
    EXPECT_TRUE(sent.get());
}

TEST(DialerApp, SecondCopyWithALinkHandsItToTheFirstAndEndsQuietly) {
    dialer::test::TempFolder folder;
    dialer::test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
    auto firstLock = AcquireInstanceLock(InstanceLockPath());
    ASSERT_TRUE(firstLock);
    // The test plays the first copy: it holds the instance lock, listens at LinkHandOffPath and
    // polls on its own thread for up to 5 s.
    auto listener = LinkHandOffListener::Listen(LinkHandOffPath());
    ASSERT_TRUE(listener);
    std::optional<std::string> received;
    std::thread first([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!received && std::chrono::steady_clock::now() < end) {
            received = listener->Receive();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::vector<std::string> shown;
    int windowRuns = 0;
    const auto makeApp = [&] {
        return DialerApp({[&](const std::string& text, const std::string&, MessageIcon) {
                              shown.push_back(text);
                          },
                          [&](settings::AppSettings&) { return ++windowRuns, 0; }},
                         "tel:+44123");
    };
    // The second copy, started with a link, finds the lock taken and hands the link over. It
    // returns 0 without a message and without running its window.
    EXPECT_EQ(makeApp().Run(), 0);
    // received is read only after join, so the thread's write is visible here.
    first.join();
    EXPECT_EQ(received, "tel:+44123");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(windowRuns, 0);

    // A first copy that takes no links (it cannot listen): the usual message.
    listener.reset();
    // With the listener destroyed the hand-off fails, so the app falls back to the already-running
    // message and returns 1.
    EXPECT_EQ(makeApp().Run(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The Application is already running...\nPress Ok to exit");
    EXPECT_EQ(windowRuns, 0);
}

}  // namespace
}  // namespace dialer::app
