// A test fixture that runs each test inside a fresh, empty temporary folder and writes files there.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tesk_test {

// SetUp creates a new folder under the system's temporary folder and makes it the current
// directory (the programs open every file relative to it); TearDown returns to the previous
// current directory and removes the folder with everything in it.
class in_temp_folder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes, exactly as given (no line-end translation), to the file name in the folder.
    static void write_file(const std::string &name, const std::string &bytes);

    std::string folder;    // absolute path of the temporary folder
    std::string previous;  // the current directory before SetUp
};

}  // namespace tesk_test
