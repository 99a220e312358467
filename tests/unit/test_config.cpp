// phong.cfg (read_line, read_config, the name rule) and the fatal-error routine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "fatal_exit.h"
#include "initcode.h"
#include "temp_folder.h"

namespace {

using tesk_test::in_temp_folder;

TEST(error, prints_the_message_unchanged_and_exits_with_status_1) {
    EXPECT_FATAL_STDOUT(error("config file is corrupt"), "config file is corrupt");
    EXPECT_FATAL_STDOUT(error("Cannot open config file\n"), "Cannot open config file\n");
    EXPECT_FATAL_STDOUT(error(""), "");
    // No format is applied to the message.
    EXPECT_FATAL_STDOUT(error("100% %s %d"), "100% %s %d");
}

// On an output that is not a terminal, stdout is buffered, so the earlier text may still sit in
// the buffer when error runs. It must come out ahead of the message and must not be lost at the
// exit.
TEST(error, flushes_what_was_printed_before) {
    EXPECT_FATAL_STDOUT(
        {
            std::fputs("Opening object...\n", stdout);
            error("file is corrupt");
        },
        "Opening object...\nfile is corrupt");
}

TEST(cfgerr, holds_the_corrupt_configuration_message) {
    EXPECT_STREQ(cfgerr, "config file is corrupt");
    // 22 characters and the terminating NUL. The size also shows that cfgerr is an array: a
    // pointer would give the size of a pointer.
    EXPECT_EQ(sizeof(cfgerr), 23u);
}

class read_line_test : public in_temp_folder {
protected:
    // Opens a file holding bytes for reading, the way read_config opens phong.cfg.
    FILE *open_with(const std::string &bytes) {
        // On Linux mode "r" translates nothing, so carriage returns reach read_line as they are.
        // The check below is EXPECT because gtest's ASSERT macros need a function that returns
        // void. The caller closes the file.
        write_file("lines.txt", bytes);
        FILE *f = std::fopen("lines.txt", "r");
        EXPECT_NE(f, nullptr);
        return f;
    }
    // Takes the length from the count and not from a NUL, so that stored NUL bytes are compared
    // too. n must not be negative, and the text must be fetched before the next read_line
    // overwrites rl.
    std::string stored(int16_t n) { return std::string(rl, static_cast<size_t>(n)); }
};

// Only a carriage return directly before a line feed belongs to the line end. In "a\rb\n\r\r\n\r"
// the second line is two carriage returns and a line feed: the first is stored, the second
// dropped. The last one, with the end of the file behind it, is a line of one character.
TEST_F(read_line_test, successive_lines_as_dos_text_mode_delivers_them) {
    const std::string twenty = "abcdefghijklmnopqrst";
    struct row {
        const char *what;
        std::string bytes;
        std::vector<std::string> lines;  // what successive calls store, until nothing is left
    } cases[] = {
        {"line feeds end lines and are not stored; the last may end with the file",
         "first\nsecond\n\nlast",
         {"first", "second", "", "last"}},
        {"DOS line ends read as bare line feeds", "first\r\nsecond\r\n\r\nlast\r\n", {"first", "second", "", "last"}},
        {"a lone carriage return stays a character", "a\rb\n\r\r\n\r", {"a\rb", "\r", "\r"}},
        {"25 characters: 20 kept, the rest of the line skipped", twenty + "uvwxy\nnext\n", {twenty, "next"}},
        {"exactly 20 characters need no skipping", twenty + "\nnext\n", {twenty, "next"}},
        {"the 21st character is discarded with the rest", twenty + "U\nnext", {twenty, "next"}},
        {"a carriage return after 20 characters is part of the line end", twenty + "\r\nnext\r\n", {twenty, "next"}},
        {"NUL bytes are stored and counted",
         std::string("a\0b\n\0\n", 6),
         {std::string("a\0b", 3), std::string(1, '\0')}},
        {"a very long line without any line end", std::string(100000, 'x'), {std::string(20, 'x')}},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *f = open_with(c.bytes);
        for (const std::string &line : c.lines) {
            int16_t n = read_line(f);
            EXPECT_EQ(stored(n), line);
            // With 20 characters stored this is rl[20], so rl needs at least 21 bytes.
            EXPECT_EQ(rl[n], '\0');  // terminated behind the stored characters
        }
        // An empty line also returns 0, so the count alone does not tell it from the end of the
        // file. rl is emptied here too, so no text of the line before stays behind.
        EXPECT_EQ(read_line(f), 0);  // nothing left
        EXPECT_EQ(rl[0], '\0');
        std::fclose(f);
    }
}

class read_config_test : public in_temp_folder {
protected:
    // Writes phong.cfg with the four lines (and any more), each ended by end.
    void write_config(std::initializer_list<std::string> lines, const std::string &end = "\n") {
        std::string text;
        for (const std::string &line : lines) text += line + end;
        write_file("phong.cfg", text);
    }
};

TEST_F(read_config_test, reads_the_example_that_selects_the_raw_format) {
    write_config({"RAW triangles", "globe.txt", "backgr.pic", "colors.pal"});
    read_config();
    EXPECT_EQ(objraw, 1);
    EXPECT_STREQ(objfile, "globe.txt");
    EXPECT_STREQ(picfile, "backgr.pic");
    EXPECT_STREQ(palfile, "colors.pal");
}

TEST_F(read_config_test, any_other_first_line_selects_3dg1) {
    const char *tags[] = {"3DG1", "raw", "Raw", "RA", "R", " RAW", "rAW", "RAw", "x"};
    for (const char *tag : tags) {
        // Sets objraw to 1 first, so that the 0 expected below must come from the second
        // read_config and cannot be left over.
        write_config({"RAW", "a", "b", "c"});
        read_config();
        ASSERT_EQ(objraw, 1);
        write_config({tag, "tank.3dg", "back.pic", "pal.pal"});
        read_config();
        EXPECT_EQ(objraw, 0) << tag;
        EXPECT_STREQ(objfile, "tank.3dg");
    }
}

TEST_F(read_config_test, raw_followed_by_anything_selects_raw) {
    // The last tag has 24 characters and is cut to 20 by read_line, which leaves the first three,
    // the ones that decide, untouched.
    for (const char *tag : {"RAW", "RAWDATA", "RAW\tx", "RAW.", "RAWRAWRAWRAWRAWRAWRAWRAW"}) {
        write_config({"3DG1", "a", "b", "c"});
        read_config();
        ASSERT_EQ(objraw, 0);
        write_config({tag, "a", "b", "c"});
        read_config();
        EXPECT_EQ(objraw, 1) << tag;
    }
}

// A name runs to the first character that is not an ASCII letter, a digit or a dot, and to 12
// characters at most, the length of an 8.3 name. The characters / : @ [ ` { lie just outside the
// ranges 0-9, A-Z and a-z, and so catch a comparison that is off by one. Bytes from 0x80 up are
// negative where char is signed, and must end a name as well.
TEST_F(read_config_test, names_follow_the_name_rule) {
    struct {
        std::string line, name;
    } cases[] = {
        {"tank.3dg   the tank, with a comment", "tank.3dg"},
        {"tank.3dg\tcomment", "tank.3dg"},
        {"my-tank.3dg", "my"},
        {"my_tank.3dg", "my"},
        {"c:\\obj\\tank.3dg", "c"},
        {"obj\\tank.3dg", "obj"},
        {"dir/tank.3dg", "dir"},
        {" tank.3dg", ""},
        {"\ttank.3dg", ""},
        {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijkl"},
        {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
        {"ABCDEFGH.XYZW", "ABCDEFGH.XYZ"},
        {"0123456789..", "0123456789.."},
        {"...", "..."},
        {"Z9z.", "Z9z."},
        {"tank\xe9.3dg", "tank"},
        {"tank\x80", "tank"},
        {"\xff", ""},
        {"ab@cd", "ab"},
        {"ab[cd", "ab"},
        {"ab`cd", "ab"},
        {"ab{cd", "ab"},
        {"ab/", "ab"},
        {"ab:", "ab"},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto &c : cases) {
        write_config({"3DG1", c.line, c.line, c.line});
        read_config();
        EXPECT_EQ(std::string(objfile), c.name) << c.line;
        EXPECT_EQ(std::string(picfile), c.name) << c.line;
        EXPECT_EQ(std::string(palfile), c.name) << c.line;
    }
}

TEST_F(read_config_test, a_carriage_return_ends_a_name) {
    // A lone carriage return (not before the line feed) is a character, and ends the name.
    write_config({"3DG1", "obj\rx", "pic\r", "pal"});
    // Only the object line holds a lone carriage return. "pic\r" and the line feed added by
    // write_config make a DOS line end, which read_line removes before the name rule sees it.
    read_config();
    EXPECT_STREQ(objfile, "obj");
    EXPECT_STREQ(picfile, "pic");
    EXPECT_STREQ(palfile, "pal");
}

TEST_F(read_config_test, dos_line_ends_give_the_same_result) {
    write_config({"RAW", "globe.txt", "backgr.pic", "colors.pal"}, "\r\n");
    read_config();
    EXPECT_EQ(objraw, 1);
    EXPECT_STREQ(objfile, "globe.txt");
    EXPECT_STREQ(picfile, "backgr.pic");
    EXPECT_STREQ(palfile, "colors.pal");
}

TEST_F(read_config_test, a_long_line_is_cut_and_the_next_line_read_as_the_next) {
    // The 26 letters pass two limits: read_line keeps 20, the name rule 12. The rest of each long
    // line must be skipped, or it would be taken for the next name.
    write_config({"3DG1 and a comment that is long", "abcdefghijklmnopqrstuvwxyz", "b", "c"});
    read_config();
    EXPECT_EQ(objraw, 0);
    EXPECT_STREQ(objfile, "abcdefghijkl");
    EXPECT_STREQ(picfile, "b");
    EXPECT_STREQ(palfile, "c");
}

TEST_F(read_config_test, uses_the_first_four_of_six_lines) {
    write_config({"RAW", "a.obj", "b.pic", "c.pal", "d.xxx", ""});
    read_config();
    EXPECT_EQ(objraw, 1);
    EXPECT_STREQ(objfile, "a.obj");
    EXPECT_STREQ(picfile, "b.pic");
    EXPECT_STREQ(palfile, "c.pal");
}

TEST_F(read_config_test, accepts_a_fourth_line_without_a_line_feed) {
    write_file("phong.cfg", "3DG1\nobj.3dg\npic.pic\npal.pal");
    read_config();
    EXPECT_STREQ(palfile, "pal.pal");
    write_file("phong.cfg", "3DG1\r\nobj.3dg\r\npic.pic\r\npal.pal");
    read_config();
    EXPECT_STREQ(palfile, "pal.pal");
}

TEST_F(read_config_test, a_line_that_starts_with_a_blank_gives_an_empty_name_but_is_no_error) {
    // " obj" is a line of four characters, so it passes the check for empty lines, which looks at
    // the line and not at the name taken from it.
    write_config({"3DG1", " obj", "pic", "pal"});
    read_config();
    EXPECT_STREQ(objfile, "");
    EXPECT_STREQ(picfile, "pic");
}

TEST_F(read_config_test, a_missing_file_cannot_be_opened) {
    EXPECT_FATAL_STDOUT(read_config(), "Cannot open config file\n");
}

TEST_F(read_config_test, a_folder_named_phong_cfg_cannot_be_opened) {
    // On Linux fopen opens a folder for reading without an error, and only the reading fails. A
    // check for a null pointer alone would therefore end in the message about a corrupt file.
    ASSERT_EQ(mkdir("phong.cfg", 0755), 0);
    EXPECT_FATAL_STDOUT(read_config(), "Cannot open config file\n");
}

TEST_F(read_config_test, too_few_lines_are_corrupt) {
    const char *files[] = {
        "", "RAW\n", "RAW\nobj\n", "RAW\nobj\npic\n", "RAW\nobj\npic", "RAW\r\nobj\r\npic\r\n",
    };
    for (const char *text : files) {
        write_file("phong.cfg", text);
        EXPECT_FATAL_STDOUT(read_config(), "config file is corrupt") << text;
    }
}

// The last text has a line of just a carriage return and a line feed; both belong to the line end,
// so its count is 0.
TEST_F(read_config_test, an_empty_line_among_the_first_four_is_corrupt) {
    const char *files[] = {
        "\nobj\npic\npal\n", "RAW\n\npic\npal\n", "RAW\nobj\n\npal\n", "RAW\nobj\npic\n\n", "RAW\r\nobj\r\n\r\npal\r\n",
    };
    for (const char *text : files) {
        write_file("phong.cfg", text);
        EXPECT_FATAL_STDOUT(read_config(), "config file is corrupt") << text;
    }
}

TEST_F(read_config_test, an_empty_fifth_line_is_never_read) {
    write_file("phong.cfg", "RAW\nobj\npic\npal\n\n\n");
    read_config();
    EXPECT_STREQ(palfile, "pal");
}

TEST_F(read_config_test, a_file_without_any_line_end_is_one_line) {
    // The first read_line keeps 20 characters and skips the other 4980, so the second finds
    // nothing.
    write_file("phong.cfg", std::string(5000, 'R'));
    EXPECT_FATAL_STDOUT(read_config(), "config file is corrupt");
}

TEST_F(read_config_test, nul_bytes_count_as_characters_of_a_line) {
    // The length is given because the literal holds NUL bytes. The first line is a single NUL: its
    // count is 1, so it is not empty, and it does not select RAW. The second has four characters
    // but starts with a NUL, which gives an empty name.
    write_file("phong.cfg", std::string("\0\n\0obj\nA\0\npal\n", 14));
    read_config();
    EXPECT_EQ(objraw, 0);
    EXPECT_STREQ(objfile, "");
    EXPECT_STREQ(picfile, "A");
    EXPECT_STREQ(palfile, "pal");
}

}  // namespace
