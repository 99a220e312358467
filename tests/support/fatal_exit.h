// Death-test checks of the fatal-error path: exit status 1 and exactly the given text on stdout.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tesk_test {

// In a death test's child: flushes what the process inherited on stdout, then points stdout
// at stderr, which the death test captures, so the matcher sees the child's stdout alone.
void send_stdout_to_stderr();

}  // namespace tesk_test

// Runs statement in a death-test child and expects it to end through exit with status 1
// after writing exactly text to standard output (nothing added, nothing missing).
#define EXPECT_FATAL_STDOUT(statement, text)      \
    EXPECT_EXIT(                                  \
        {                                         \
            ::tesk_test::send_stdout_to_stderr(); \
            statement;                            \
        },                                        \
        ::testing::ExitedWithCode(1), ::testing::Matcher<const std::string &>(std::string(text)))
