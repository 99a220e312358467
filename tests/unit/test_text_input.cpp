// The text-mode character reader and the scanf-like number readers of the object files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "port/text_input.h"
#include "temp_folder.h"

namespace {

// Holds one open input at a time. A test calls open_with, reads through f, and may call open_with
// again for the next input; each test starts in the base fixture's temporary folder.
class text_input : public tesk_test::in_temp_folder {
protected:
    // Owned by the fixture: closed by the next open_with or by TearDown, and null until the first
    // open.
    FILE *f = nullptr;
    // The old stream is closed before the same file name is written again, so no buffered bytes of
    // the last case can reach the next one.
    void open_with(const std::string &bytes) {
        if (f) std::fclose(f);
        write_file("input.txt", bytes);
        f = open_text_file("input.txt");
        ASSERT_NE(f, nullptr);
    }
    // The stream is closed first and the base fixture's own teardown runs last.
    void TearDown() override {
        if (f) std::fclose(f);
        in_temp_folder::TearDown();
    }
    // The characters left in the file.
    std::string rest() {
        // Plain getc is used instead of text_getc, so carriage returns are seen as they stand. A
        // character pushed back by a reader comes out first. This reads to the end, so it has to
        // be the last look at an input.
        std::string s;
        for (int c = std::getc(f); c != EOF; c = std::getc(f)) s += static_cast<char>(c);
        return s;
    }
};

// Only the carriage return directly before a line feed goes. In "\r\r\n" the first stays and the
// second is dropped; the one before c and the one at the very end stay.
TEST_F(text_input, text_getc_drops_a_carriage_return_before_a_line_feed) {
    open_with("a\r\nb\rc\r\r\n\n\r");
    std::string got;
    for (int c = text_getc(f); c != EOF; c = text_getc(f)) got += static_cast<char>(c);
    EXPECT_EQ(got, "a\nb\rc\r\n\n\r");
    EXPECT_TRUE(std::feof(f));
}

// Only a regular file is opened; anything else is refused at once (a FIFO without a writer
// would block its open for ever: the alarm ends the test instead of hanging it).
TEST_F(text_input, only_a_regular_file_opens) {
    write_file("plain.txt", "7");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
    ASSERT_EQ(symlink("/dev/null", "null"), 0);
    ASSERT_EQ(symlink("fifo", "to-fifo"), 0);
    ASSERT_EQ(symlink("plain.txt", "to-plain"), 0);
    ASSERT_EQ(symlink("missing", "dangling"), 0);
    // not_regular separates a path that exists but is of another kind from one that cannot be
    // opened at all: "missing", "dangling" and "" give no descriptor and leave it false.
    struct {
        const char *name;
        bool opens, not_regular;
    } cases[] = {
        {"plain.txt", true, false}, {"to-plain", true, false},  // a link to a regular file is read
        {"sub", false, true},       {"fifo", false, true},     {"zero", false, true},      {"null", false, true},
        {"to-fifo", false, true},   {"missing", false, false}, {"dangling", false, false}, {"", false, false},
    };
    // One limit of ten seconds covers the whole loop; when it runs out, SIGALRM ends the process.
    alarm(10);
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so the check fails unless the function
        // sets it, on success as well as on refusal.
        bool not_regular = !c.not_regular;
        int fd = open_regular_file(c.name, not_regular);
        EXPECT_EQ(fd >= 0, c.opens) << c.name;
        EXPECT_EQ(not_regular, c.not_regular) << c.name;
        // The descriptor belongs to the caller on success.
        if (fd >= 0) close(fd);
        FILE *text = open_text_file(c.name);
        EXPECT_EQ(text != nullptr, c.opens) << c.name;
        if (text) {
            EXPECT_EQ(std::getc(text), '7') << c.name;
            std::fclose(text);
        }
    }
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
}

// White space before the number is skipped, and the space after it stays unread. Values beyond a
// double's range still count as converted: 1e400 becomes infinity and 1e-400 becomes 0. A huge
// exponent on a zero mantissa leaves 0.
TEST_F(text_input, scan_double_reads_the_decimal_grammar) {
    struct {
        const char *text;
        double value;
    } cases[] = {
        {"0", 0.0},          {"1", 1.0},
        {"-1", -1.0},        {"+2.5", 2.5},
        {"0.001", 0.001},    {"12.75e2", 1275.0},
        {"1E-3", 0.001},     {"-3e+2", -300.0},
        {".5", 0.5},         {"5.", 5.0},
        {"-.25", -0.25},     {"007", 7.0},
        {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},     {"0e99999999999999999999", 0.0},
        {"0.1", 0.1},        {"123456789012345678901234567890", 123456789012345678901234567890.0},
    };
    for (const auto &c : cases) {
        open_with(std::string("  \t\r\n") + c.text + " next");
        double v = -99;
        ASSERT_EQ(scan_double(f, v), scan_status::converted) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(rest(), " next") << c.text;
    }
}

// On failure the target keeps its old value, shown by the 42. The empty text leaves only white
// space in the file, so it is end_of_input and not a malformed number.
TEST_F(text_input, scan_double_refuses_what_glibc_would_accept) {
    for (const char *text :
         {"nan", "NaN", "inf", "-inf", "infinity", "+Infinity", "x", "-", "+", ".", "-.", "e5", "", "\x01", "#"}) {
        open_with(std::string(" ") + text + "\n");
        double v = 42;
        scan_status s = scan_double(f, v);
        if (*text == '\0') {
            EXPECT_EQ(s, scan_status::end_of_input);
        } else {
            EXPECT_EQ(s, scan_status::not_a_number) << text;
        }
        EXPECT_EQ(v, 42) << text;
    }
    // "0x1p3": a leading 0 is a number of its own in the decimal grammar, and the x is left for the next read, which is
    // not a number.
    open_with("0x1p3");
    // As a hexadecimal float this would be 1 x 2^3 = 8, so the 0 shows that only the leading digit
    // was taken. The refused x is put back, which is why the rest still begins with it.
    double v = 42;
    EXPECT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(scan_double(f, v), scan_status::not_a_number);
    EXPECT_EQ(rest(), "x1p3");
}

// Once the mark is read, digits must follow. The reader does not fall back to the valid start:
// "1e" is refused, not read as 1, and the target stays untouched.
TEST_F(text_input, an_exponent_mark_without_digits_is_not_a_number) {
    for (const char *text : {"1e", "1e+", "1E-", "2.5ex", "1e+x"}) {
        open_with(std::string(text) + " ");
        double v = 42;
        EXPECT_EQ(scan_double(f, v), scan_status::not_a_number) << text;
        EXPECT_EQ(v, 42);
    }
}

// No separator is needed between numbers. The second point ends 1.5 and then begins .5, the minus
// ends 2 and begins -3, and the last e ends 4e5, since an exponent can have only one mark.
TEST_F(text_input, a_number_is_ended_by_any_other_character_which_stays_unread) {
    open_with("1.5.5 2-3 4e5e");
    double v;
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 1.5);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 0.5);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 2.0);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, -3.0);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 4e5);
    EXPECT_EQ(rest(), "e");
}

// A reader must look one character past a number to know that it ended. If that look meets the end
// of the file, the indicator is set; if it meets a character, pushing it back leaves the indicator
// clear. Both number readers behave alike here.
TEST_F(text_input, a_number_that_ends_at_the_end_of_the_file_sets_the_end_of_file_indicator) {
    double v;
    open_with("1 2");
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_FALSE(std::feof(f));
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 2.0);
    EXPECT_TRUE(std::feof(f));

    open_with("1 2\n");
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_FALSE(std::feof(f));  // the line feed ended it and was pushed back
    EXPECT_EQ(scan_double(f, v), scan_status::end_of_input);
    EXPECT_TRUE(std::feof(f));

    // The line end is two bytes in the file but still counts as a character that follows the
    // number.
    open_with("7\r\n");
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_FALSE(std::feof(f));

    int32_t i;
    open_with("-12");
    ASSERT_EQ(scan_int32(f, i), scan_status::converted);
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(std::feof(f));

    open_with("-12 ");
    ASSERT_EQ(scan_int32(f, i), scan_status::converted);
    EXPECT_FALSE(std::feof(f));
}

// The bound counts every character, including sign, point and leading zeros. The second number
// alone has 4009 characters, so longest_number must be at least that for this test to pass.
TEST_F(text_input, a_number_of_up_to_longest_number_characters_is_read_whole) {
    const std::string tiny = "0." + std::string(4000, '0') + "1";       // 1e-4001 underflows
    const std::string one = "1" + std::string(4000, '0') + ".5e-4000";  // 1.00...05
    const std::string longest = "0." + std::string(longest_number - 3, '0') + "7";
    ASSERT_EQ(longest.size(), static_cast<size_t>(longest_number));
    // The last two numbers also have exactly longest_number characters: a minus, longest_number -
    // 2 zeros and a 9, then longest_number - 1 zeros and a 5.
    open_with(tiny + " " + one + " " + longest + " -" + std::string(longest_number - 2, '0') + "9 " +
              std::string(longest_number - 1, '0') + "5 ");
    double v;
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 0.0);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 1.0);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, 0.0);
    ASSERT_EQ(scan_double(f, v), scan_status::converted);
    EXPECT_EQ(v, -9.0);
    int32_t i;
    // Leading zeros count towards the length but not towards the value, so this is 5 and no
    // overflow.
    ASSERT_EQ(scan_int32(f, i), scan_status::converted);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(rest(), " ");
}

// One character more than any number may have, in each part of the grammar, followed by a
// million more: out of range, and read no further than the bound (its memory and time bounded).
TEST_F(text_input, a_longer_number_is_out_of_range_and_not_read_to_its_end) {
    const std::string endless(1000000, '1');
    // integer picks the reader. In the two "at the bound" rows the digits alone just fit, and the
    // point or the exponent mark is the character too many.
    struct {
        const char *what;
        std::string text;
        bool integer;
    } cases[] = {
        {"digits", endless, false},
        {"signed digits", "-" + endless, false},
        {"decimals", "0." + endless, false},
        {"exponent", "1e" + endless, false},
        {"signed exponent", "1e-" + endless, false},
        {"point at the bound", std::string(longest_number, '1') + ".5", false},
        {"exponent mark at the bound", std::string(longest_number, '1') + "e5", false},
        {"integer digits", endless, true},
        {"leading zeros of an integer", std::string(longest_number, '0') + "3", true},
        {"signed integer", "+" + std::string(longest_number, '0') + "3", true},
    };
    for (const auto &c : cases) {
        open_with(" " + c.text + " 5");
        double v = 42;
        int32_t i = 42;
        EXPECT_EQ(c.integer ? scan_int32(f, i) : scan_double(f, v), scan_status::out_of_range) << c.what;
        EXPECT_EQ(v, 42) << c.what;
        EXPECT_EQ(i, 42) << c.what;
        // The furthest allowed position is the leading space, longest_number characters and the
        // one that proves the number too long, hence + 2.
        EXPECT_LE(std::ftell(f), longest_number + 2) << c.what << ": read past the bound";
    }
}

// INT32_MIN has a magnitude one larger than INT32_MAX, so a reader that built the positive value
// in 32 bits would fail on it. 65539 is 2^16 + 3 and would come out as 3 if cut to 16 bits.
TEST_F(text_input, scan_int32_reads_32_bit_decimals) {
    struct {
        const char *text;
        int32_t value;
    } cases[] = {{"0", 0},
                 {"3", 3},
                 {"+3", 3},
                 {"-0", 0},
                 {"000000000000000000000042", 42},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN},
                 {"65539", 65539}};
    for (const auto &c : cases) {
        open_with(std::string("\n ") + c.text + "x");
        int32_t v = -99;
        ASSERT_EQ(scan_int32(f, v), scan_status::converted) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(rest(), "x");
    }
}

// 4294967299 is 2^32 + 3 and would pass as 3 if it wrapped. Within the length bound an overflowing
// number is still read to its last digit, so the next read starts after it; the target is left
// alone.
TEST_F(text_input, scan_int32_reports_values_outside_32_bits) {
    for (const char *text : {"2147483648", "-2147483649", "4294967299", "99999999999999999999999999"}) {
        open_with(std::string(text) + " 5");
        int32_t v = 7;
        EXPECT_EQ(scan_int32(f, v), scan_status::out_of_range) << text;
        EXPECT_EQ(v, 7);
        EXPECT_EQ(rest(), " 5");  // every digit was consumed
    }
}

// One sign at most is taken and a digit must follow it directly, so "--1" and "+-1" fail at the
// second sign.
TEST_F(text_input, scan_int32_refuses_other_forms) {
    for (const char *text : {"x", "-", "+", "--1", "+-1", ".5", "nan"}) {
        open_with(text);
        int32_t v = 7;
        EXPECT_EQ(scan_int32(f, v), scan_status::not_a_number) << text;
        EXPECT_EQ(v, 7);
    }
    // A decimal point ends an integer: "1.5" is 1, then ".5" is not an integer.
    open_with("1.5");
    // The point stays unread after the 1, so the second call meets it first and refuses it.
    int32_t v;
    ASSERT_EQ(scan_int32(f, v), scan_status::converted);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(scan_int32(f, v), scan_status::not_a_number);
}

// Vertical tab and form feed count as white space too. Running out of input is reported apart from
// a malformed number, so a caller can tell a finished file from a bad one.
TEST_F(text_input, only_white_space_is_the_end_of_input) {
    open_with(" \t\r\n\v\f ");
    double v;
    int32_t i;
    EXPECT_EQ(scan_double(f, v), scan_status::end_of_input);
    EXPECT_TRUE(std::feof(f));
    open_with("");
    EXPECT_EQ(scan_int32(f, i), scan_status::end_of_input);
    EXPECT_TRUE(std::feof(f));
    // A NUL byte is not white space.
    open_with(std::string("\0 1", 3));
    // The string was built with an explicit length of 3, since a plain literal would stop at its
    // NUL. The reader must refuse that byte instead of skipping ahead to the 1.
    EXPECT_EQ(scan_double(f, v), scan_status::not_a_number);
}

}  // namespace
