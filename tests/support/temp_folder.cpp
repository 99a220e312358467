// The temporary-folder fixture: a fresh current directory for every test.
#include "temp_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tesk_test {

void in_temp_folder::SetUp() {
    previous = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk_test_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr) << "cannot create a temporary folder";
    folder = name.data();
    ASSERT_EQ(chdir(folder.c_str()), 0);
}

void in_temp_folder::TearDown() {
    if (!previous.empty()) {
        EXPECT_EQ(chdir(previous.c_str()), 0);
    }
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

void in_temp_folder::write_file(const std::string &name, const std::string &bytes) {
    FILE *f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << "cannot write " << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

}  // namespace tesk_test
