/*
 * Checks StartProgram, which launches an executable with no arguments and returns its process ID.
 * It sets the error out-parameter to 0 on success, and to an errno value such as ENOENT when the
 * program cannot be started.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/ProgramStart.h"
#include "support/TempFolder.h"

namespace dialer::platform {
namespace {

TEST(ProgramStart, StartsTheProgramWithoutArgumentsAndFailsForAMissingOne) {
    test::TempFolder folder;
    const std::filesystem::path program = folder / "AU";
    const std::filesystem::path out = folder / "ran.txt";
    // The script records its argument count and $0; "0 <path>" shows that there were no arguments
    // and that argv[0] is the path given.
    test::WriteFile(program, "#!/bin/sh\necho \"$# $0\" > \"" + out.string() + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    int error = -1;
    const std::optional<pid_t> process = StartProgram(program, &error);
    ASSERT_TRUE(process.has_value());
    EXPECT_EQ(error, 0);
    int status = 0;
    // The test reaps the child itself, so waiting is left to the caller of StartProgram.
    ASSERT_EQ(waitpid(*process, &status, 0), *process);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    const std::string ran{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(ran, "0 " + program.string() + "\n");

    EXPECT_FALSE(StartProgram(folder / "missing", &error).has_value());
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace dialer::platform
