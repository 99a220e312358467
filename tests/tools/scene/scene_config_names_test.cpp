// The names phong.cfg gives to the tools (tools/config_names.h), held against what the programs'
// own read_config makes of the same file, and the files it refuses to read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "config_names.h"
#include "fatal_exit.h"
#include "initcode.h"
#include "temp_folder.h"

namespace {

using namespace std::string_literals;

// In a death test's child: the programs' read_config on the phong.cfg of folder. What it read on
// standard error and exit status 0, or its own message and status 1 for a file it refuses.
[[noreturn]] void program_reads(const std::string &folder) {
    if (chdir(folder.c_str()) != 0) std::_Exit(2);
    read_config();
    std::fprintf(stderr, "%s %s|%s|%s", objraw ? "RAW" : "3DG1", objfile, picfile, palfile);
    std::_Exit(0);
}

TEST(ConfigNames, TheToolsReadWhatTheProgramsRead) {
    const std::string long_line(3000, 'w');
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"plain", "RAW triangles\nglobe.txt\nbackgr.pic\ncolors.pal\n"},
        {"DOS line ends, words after a name", "3DG1\r\nsphere.3dg  the object\r\nstars.pic\r\ngold.pal\r\n"},
        {"names cut at 12 and at a byte above 127", "3DG1\nabcdefghijklmnop\nsky\xe9.pic\ngold.pal\n"},
        {"a first line longer than any buffer", long_line + "\nknot.3dg\nstars.pic\njade.pal\n"},
        {"a line beginning with a blank names nothing", "3DG1\n knot.3dg\nstars.pic\njade.pal\n"},
        {"a carriage return inside a line ends the name", "3DG1\nab\rcd\nstars.pic\njade.pal\n"},
        {"a NUL begins a line", "3DG1\n"s + '\0' + "knot\nstars.pic\njade.pal\n"},
        {"21 characters, the last a carriage return", "3DG1\n" + std::string(20, 'k') + "\r\nx.pic\ny.pal\n"},
        {"the fourth line ends with the file", "raw\nknot.raw\nstars.pic\njade.pal"},
        {"a carriage return alone ends the file", "3DG1\nknot.3dg\nstars.pic\n\r"},
        {"six lines", "3DG1\nknot.3dg\nstars.pic\njade.pal\nmore\nand more\n"},
        {"an empty line", "3DG1\nknot.3dg\n\njade.pal\n"},
        {"a line of a carriage return only", "3DG1\nknot.3dg\r\n\r\njade.pal\r\n"},
        {"three lines", "3DG1\nknot.3dg\nstars.pic\n"},
        {"nothing", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        folder.write("phong.cfg", c.text);
        config_names names;
        std::string why;
        ASSERT_TRUE(read_config_names(folder.file("phong.cfg"), names, why)) << why;
        if (!names.complete) {
            EXPECT_FATAL_STDOUT(program_reads(folder.path()), "config file is corrupt");
            continue;
        }
        const std::string read = (names.format_line.compare(0, 3, "RAW") == 0 ? "RAW " : "3DG1 ") + names.object + "|" +
                                 names.picture + "|" + names.palette;
        EXPECT_EXIT(program_reads(folder.path()), testing::ExitedWithCode(0),
                    testing::Matcher<const std::string &>(read));
    }
}

// The names of a file the programs would refuse, for the tools that guard those files: each
// line's name where the line is there.
TEST(ConfigNames, AnIncompleteFileStillGivesTheNamesOfItsLines) {
    temp_folder folder;
    folder.write("phong.cfg", "3DG1\nknot.3dg\n");
    config_names names;
    std::string why;
    ASSERT_TRUE(read_config_names(folder.file("phong.cfg"), names, why)) << why;
    EXPECT_FALSE(names.complete);
    EXPECT_EQ(names.object, "knot.3dg");
    EXPECT_EQ(names.picture, "");
    EXPECT_EQ(names.palette, "");
}

TEST(ConfigNames, OnlyARegularFileIsReadAndNothingBlocks) {
    temp_folder folder;
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(folder.file("folder").c_str(), 0777), 0);
    const struct {
        const char *name, *why;
    } cases[] = {
        {"fifo", "is not a regular file (a device, a FIFO or a socket)"},
        {"folder", "is a folder, not a file"},
        {"missing", "cannot be opened (No such file or directory)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        config_names names;
        std::string why;
        EXPECT_FALSE(read_config_names(folder.file(c.name), names, why));
        EXPECT_EQ(why, c.why);
    }
    config_names device;
    std::string why;
    EXPECT_FALSE(read_config_names("/dev/zero", device, why));
}

}  // namespace
