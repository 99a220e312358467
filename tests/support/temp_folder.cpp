// Temporary folders: made under the system's temporary folder, removed with their contents.
#include "temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Makes a uniquely named folder with mkdtemp and removes it with its contents on destruction.
// in_temp_folder builds on this, moving the whole process into such a folder for one test.
temp_folder::temp_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

temp_folder::~temp_folder() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void temp_folder::write(const std::string &name, const std::string &bytes) const {
    std::ofstream f(file(name), std::ios::binary);
    f << bytes;
    // Buffered bytes may reach the file only at close, so the stream is checked after it.
    f.close();
    if (!f) throw std::runtime_error("cannot write " + file(name));
}

namespace tesk_test {

void in_temp_folder::SetUp() {
    previous = std::filesystem::current_path().string();
    made.emplace();
    folder = made->path();
    ASSERT_EQ(chdir(folder.c_str()), 0);
}

void in_temp_folder::TearDown() {
    // TearDown also runs after a failed SetUp; previous is empty if that failed before storing it.
    if (!previous.empty()) {
        EXPECT_EQ(chdir(previous.c_str()), 0);
    }
    // Removed only after the process has left the folder.
    made.reset();
}

void in_temp_folder::write_file(const std::string &name, const std::string &bytes) {
    FILE *f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << "cannot write " << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

}  // namespace tesk_test
