// Temporary folders for the tests: one a test makes and writes files into, and a fixture that
// runs each test inside a fresh one.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

// A fresh temporary folder, removed with everything in it when the object goes.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes a file of the folder with exactly these bytes.
    void write(const std::string &name, const std::string &bytes) const;

private:
    std::string path_;
};

namespace tesk_test {

// SetUp makes a temporary folder and makes it the current directory (the programs open every
// file relative to it); TearDown returns to the previous current directory and removes the
// folder with everything in it.
class in_temp_folder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes, exactly as given (no line-end translation), to the file name in the folder.
    static void write_file(const std::string &name, const std::string &bytes);

    std::string folder;    // absolute path of the temporary folder
    std::string previous;  // the current directory before SetUp

private:
    std::optional<temp_folder> made;
};

}  // namespace tesk_test
