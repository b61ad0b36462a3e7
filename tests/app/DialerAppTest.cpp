/*
 * Checks how DialerApp starts when another copy is already running. A second copy, started while
 * another process holds the instance lock, shows one error message, returns 1 and never runs its
 * window. A copy whose lock holder has died starts normally. The holder is a forked child that
 * reports over a pipe, so the lock really belongs to another process. A second test checks that
 * the lock path stays absolute and per user, whatever XDG_RUNTIME_DIR holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/DialerApp.h"
#include "app/InstanceLock.h"
#include "support/TempFolder.h"

namespace dialer::app {
namespace {

struct Shown {
    std::string text;
    std::string caption;
};

// Both callbacks capture shown and windowRuns by reference, so the two must outlive the returned
// app. The window callback counts its runs and, through the comma operator, returns 0.
DialerApp MakeApp(std::vector<Shown>& shown, int& windowRuns) {
    return DialerApp({[&](const std::string& text, const std::string& caption, MessageIcon) {
                          shown.push_back({text, caption});
                      },
                      [&](settings::AppSettings&) { return ++windowRuns, 0; }});
}

TEST(DialerApp, SecondCopyShowsTheMessageAndLeavesTheFirstAlone) {
    dialer::test::TempFolder folder;
    dialer::test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {  // the first copy: holds the lock until killed
        auto lock = AcquireInstanceLock(InstanceLockPath());
        const char byte = lock ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    // Blocking on the child's byte makes sure the lock is held before the second copy starts. An
    // 'n' would mean the child could not take it.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    std::vector<Shown> shown;
    int windowRuns = 0;
    EXPECT_EQ(MakeApp(shown, windowRuns).Run(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The Application is already running...\nPress Ok to exit");
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(windowRuns, 0);
    // With WNOHANG, waitpid returns 0 at once while the child is alive, so this check cannot hang.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first copy still runs";

    // A first copy that dies (here: killed) never blocks the next start.
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    shown.clear();
    EXPECT_EQ(MakeApp(shown, windowRuns).Run(), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(windowRuns, 1);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLock, IsPerUserWhateverTheRuntimeFolder) {
    dialer::test::TempFolder folder;
    // For uid 1000 the name must end in "-1000.lock". The values cover a real folder, an unset
    // variable, an empty one, a relative path and a folder that does not exist.
    const std::string user = "-" + std::to_string(::getuid()) + ".lock";
    const std::optional<std::string> values[] = {folder.Path().string(), std::nullopt, "",
                                                 "relative/run", (folder / "missing").string()};
    for (const auto& value : values) {
        dialer::test::ScopedEnv runtime("XDG_RUNTIME_DIR", value);
        const std::filesystem::path path = InstanceLockPath();
        EXPECT_TRUE(path.is_absolute()) << value.value_or("unset");
        EXPECT_TRUE(path.filename().string().ends_with(user)) << value.value_or("unset");
    }
}

}  // namespace
}  // namespace dialer::app
