/*
 * Checks FileLock::Acquire on a lock file: while an exclusive holder lives, neither an exclusive
 * nor a shared non-blocking attempt succeeds. Destroying the holder releases the lock, and a lock
 * file that cannot be created makes acquisition fail.
 */
#include <gtest/gtest.h>

#include "platform/FileLock.h"
#include "support/TempFolder.h"

namespace dialer::platform {
namespace {

TEST(FileLock, ExclusiveHolderKeepsOthersOutUntilReleased) {
    test::TempFolder folder;
    const auto path = folder / "instance.lock";
    auto first = FileLock::Acquire(path, FileLock::Mode::Exclusive, FileLock::Wait::DontBlock);
    ASSERT_TRUE(first);
    EXPECT_FALSE(FileLock::Acquire(path, FileLock::Mode::Exclusive, FileLock::Wait::DontBlock));
    EXPECT_FALSE(FileLock::Acquire(path, FileLock::Mode::Shared, FileLock::Wait::DontBlock));
    first.reset();
    EXPECT_TRUE(FileLock::Acquire(path, FileLock::Mode::Exclusive, FileLock::Wait::DontBlock));
}

TEST(FileLock, FailsWhenTheLockFileCannotBeCreated) {
    EXPECT_FALSE(FileLock::Acquire("/nonexistent-folder/x.lock", FileLock::Mode::Shared));
}

}  // namespace
}  // namespace dialer::platform
