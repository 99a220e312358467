// Scene folders: the name rule and 8.3 names, phong.cfg as the programs read it, and writing
// files without replacing what is there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "program_run.h"
#include "scene_files.h"
#include "scene_fixtures.h"
#include "scene_folder.h"

namespace {

// The two answers differ on purpose. The name rule takes 1 to 12 letters, digits and dots in these
// cases, while the 8.3 form also limits each side of a single dot. So "abcdefghi.pa" passes the
// rule with its 12 characters but has nine before the dot, and "abcdefghijklm" fails both with 13.
TEST(SceneNames, TheNameRuleAndThe83Form) {
    struct name_case {
        const char *name;
        bool rule, eight_three;
    } cases[] = {
        {"torus.3dg", true, true},       {"backgr.pic", true, true},
        {"TORUS.3DG", true, true},       {"colors", true, true},
        {"abcdefgh.pal", true, true},    {"abcdefghi.pa", true, false},
        {"a.b.c", true, false},          {"torus.3dg1", true, false},
        {".pal", true, false},           {"name.", true, false},
        {"my-tank.3dg", false, false},   {"my_tank.3dg", false, false},
        {"tank 1.3dg", false, false},    {"", false, false},
        {"abcdefghijklm", false, false}, {"t\xe9l\xe9.pic", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obeys_name_rule(c.name), c.rule) << c.name;
        EXPECT_EQ(is_8_3_name(c.name), c.eight_three) << c.name;
    }
}

// The stem loses what the name rule forbids, goes to lower case and is cut to 8 characters:
// "my-bunny_v2" becomes "mybunnyv2", then "mybunnyv". A stem with nothing left, such as "---",
// becomes "object". Both bytes of a UTF-8 accented letter are dropped.
TEST(SceneNames, MadeFromAnyText) {
    struct made_case {
        const char *stem, *extension, *name;
    } cases[] = {
        {"torus", "3dg", "torus.3dg"},
        {"my-bunny_v2", "raw", "mybunnyv.raw"},
        {"Stanford Dragon", "3dg", "stanford.3dg"},
        {"---", "pic", "object.pic"},
        {"t\xc3\xa9l\xc3\xa9", "pal", "tl.pal"},
    };
    for (const auto &c : cases) {
        std::string name = dos_name(c.stem, c.extension);
        EXPECT_EQ(name, c.name) << c.stem;
        EXPECT_TRUE(is_8_3_name(name)) << name;
    }
}

TEST(SceneConfig, ReadsBackWhatItWritesAsTheProgramsDo) {
    temp_folder dir;
    scene_config written{object_format::raw, "knot.raw", "stars.pic", "jade.pal"};
    dir.write("phong.cfg", config_text(written));
    scene_config read;
    std::string why;
    ASSERT_TRUE(read_scene_config(dir.path(), read, why)) << why;
    EXPECT_EQ(read.format, object_format::raw);
    EXPECT_EQ(read.object, "knot.raw");
    EXPECT_EQ(read.picture, "stars.pic");
    EXPECT_EQ(read.palette, "jade.pal");

    // DOS line ends, comments after a blank, a name cut at 12 and a first line "raw" (not RAW).
    dir.write("phong.cfg", "raw data\r\nsphere.3dg  the object\r\nabcdefghijklmnop\r\ngold.pal\r\nextra\r\n");
    // The same object is read into again, so a field the reader failed to set would still hold the
    // value from the first file.
    ASSERT_TRUE(read_scene_config(dir.path(), read, why)) << why;
    EXPECT_EQ(read.format, object_format::tdg1);
    EXPECT_EQ(read.object, "sphere.3dg");
    EXPECT_EQ(read.picture, "abcdefghijkl");
    EXPECT_EQ(read.palette, "gold.pal");

    // The first text has four lines but an empty third one, the second has only three lines;
    // either way a name is missing and the read fails.
    for (const char *broken : {"3DG1\nsphere.3dg\n\ngold.pal\n", "3DG1\nsphere.3dg\nback.pic\n"}) {
        dir.write("phong.cfg", broken);
        EXPECT_FALSE(read_scene_config(dir.path(), read, why)) << broken;
    }
    std::filesystem::remove(dir.file("phong.cfg"));
    EXPECT_FALSE(read_scene_config(dir.path(), read, why));
}

TEST(SceneWrite, NeverReplacesAFileUnlessForced) {
    temp_folder dir;
    dir.write("b.pal", "mine");
    std::string why;
    // The file in the way comes second in the list, so this fails if targets are checked one at a
    // time, each just before it is written.
    EXPECT_FALSE(write_files({{dir.file("a.cfg"), "new a"}, {dir.file("b.pal"), "new b"}}, false, why));
    EXPECT_NE(why.find("b.pal"), std::string::npos) << why;
    // Nothing was written, not even the file that did not exist.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.cfg")));
    EXPECT_EQ(read_file_bytes(dir.file("b.pal")), "mine");

    ASSERT_TRUE(write_files({{dir.file("a.cfg"), "new a"}, {dir.file("b.pal"), "new b"}}, true, why)) << why;
    EXPECT_EQ(read_file_bytes(dir.file("a.cfg")), "new a");
    EXPECT_EQ(read_file_bytes(dir.file("b.pal")), "new b");

    // Forcing replaces files but does not create the folders leading to them.
    EXPECT_FALSE(write_files({{dir.file("no/such/folder.pic"), "x"}}, true, why));
    EXPECT_NE(why.find("folder.pic"), std::string::npos) << why;
}

// A signal that ends the tool while it writes leaves the file whole, in place, and no temporary
// file beside it: it takes effect once the writing is done.
TEST(SceneWrite, ASignalMeanwhileTakesEffectOnceTheFileIsInPlace) {
    temp_folder dir;
    const std::string path = dir.file("big.pic");
    constexpr size_t size = size_t{128} << 20;  // long enough to be caught at it
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string why;
        // _exit leaves at once, so the child does not go on into the rest of the test or tear down
        // its copies of the folder object and the test runner.
        _exit(write_files({{path, std::string(size, 'x')}}, false, why) ? 0 : 1);
    }
    auto temporary = [&] {
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".partial") return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop polls without sleeping, so as not to miss the short life of the temporary file; the
    // deadline ends it if none appears.
    while (!temporary() && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(temporary()) << "the temporary file never appeared";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that lost or swallowed the signal would reach _exit and count as exited, not
    // signalled.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_FALSE(temporary());
    EXPECT_EQ(std::filesystem::file_size(path), size);
}

}  // namespace
