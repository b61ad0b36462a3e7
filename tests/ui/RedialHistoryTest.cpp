// The redial list across logins: each user's numbers go to that user's file.

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "ui/NoCallLog.h"
#include "ui/main/RedialHistory.h"

namespace dialer::ui {
namespace {

TEST(RedialHistory, ALoginOfAnotherUserSavesTheFormerListToItsOwner) {
    test::TempFolder folder;
    NoCallLog calls;
    std::string user = "alice";
    int changes = 0;
    RedialHistory history(
        calls, folder.Path(), [&] { return user; }, [] { return std::string("600"); },
        [&] { ++changes; });
    history.AddRedial("111");
    history.AddRedial("600");  // the test number
    EXPECT_EQ(changes, 1);

    user = "bob";          // the login window took another user's credentials
    history.SaveRedial();  // before the new login
    EXPECT_FALSE(history.LoadRedial()) << "bob has no list yet";
    EXPECT_TRUE(history.List().Numbers().empty());
    history.AddRedial("222");
    history.SaveRedial();

    app::RedialList alice(folder.Path());
    ASSERT_TRUE(alice.Load("alice"));
    EXPECT_EQ(alice.Numbers(), std::vector<std::string>{"111"});
    app::RedialList bob(folder.Path());
    ASSERT_TRUE(bob.Load("bob"));
    EXPECT_EQ(bob.Numbers(), std::vector<std::string>{"222"});
}

}  // namespace
}  // namespace dialer::ui
