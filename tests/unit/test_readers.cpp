// The 3DG1 and raw object readers: formats, scaling, the corner search, limits and faults.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "datatype.h"
#include "family.h"
#include "fatal_exit.h"
#include "initcode.h"
#include "line_ends.h"
#include "temp_folder.h"

// A program of the family by its name in test output.
void PrintTo(const family_member &m, std::ostream *os) { *os << m.name; }

namespace {

// The arrays' capacities of a program.
struct capacities {
    // Sizes of the vertex and face arrays, passed to the readers as they are; the number of
    // entries a reader accepts can be smaller, as the capacity tests show.
    int32_t maxv, maxf;
};

// Runs a reader on a file in a fresh folder, with zero-filled arrays of the capacities given
// (by default those of the first program).
class reader_test : public tesk_test::in_temp_folder {
protected:
    // A derived fixture may replace this in SetUp, but it has to happen before prepare, which
    // sizes both arrays from it.
    capacities cap{family[0].max_vertices, family[0].max_faces};
    std::vector<vertex> vertices;
    std::vector<face> faces;
    int32_t nov = 0, nof = 0;

    // Gives each load a clean start, so one test can load several files in a row. The readers take
    // no file name as an argument: they find the file through the global objfile, which has to be
    // set before the call. A test that wants another name or a starting nof sets it after prepare,
    // which would overwrite it.
    void prepare(const std::string &content) {
        write_file("object.dat", content);
        std::strcpy(objfile, "object.dat");
        vertices.assign(static_cast<size_t>(cap.maxv), vertex{});
        faces.assign(static_cast<size_t>(cap.maxf), face{});
        nov = nof = 0;
    }
    // A load that must succeed; each reader prints exactly this first.
    void load_3dg1(const std::string &content) {
        prepare(content);
        // Capturing starts after the file is written, so the text compared is the reader's own; a
        // stray warning from a successful load fails the test.
        testing::internal::CaptureStdout();
        read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening object...\n");
    }
    // The counterpart of load_3dg1 for the raw reader, with the same preparation and the same
    // expected output.
    void load_raw(const std::string &content) {
        prepare(content);
        testing::internal::CaptureStdout();
        read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening object...\n");
    }
    // Vertex number of a face member.
    long index_of(const vertex *p) const { return p - vertices.data(); }
    // The indices are given in the order P1, P2, P3, which for raw files is not the order of the
    // corners in the file.
    void expect_face(int32_t n, long i1, long i2, long i3) const {
        const face &t = faces[static_cast<size_t>(n)];
        EXPECT_EQ(index_of(t.P1), i1) << "face " << n;
        EXPECT_EQ(index_of(t.P2), i2) << "face " << n;
        EXPECT_EQ(index_of(t.P3), i3) << "face " << n;
    }
    // The comparison is exact, without tolerance, so the expected values must be computed to the
    // same double as the reader's scaling gives.
    void expect_position(int32_t n, double x, double y, double z) const {
        const vertex &v = vertices[static_cast<size_t>(n)];
        EXPECT_EQ(v.globalx, x) << "vertex " << n;
        EXPECT_EQ(v.globaly, y) << "vertex " << n;
        EXPECT_EQ(v.globalz, z) << "vertex " << n;
    }
};

// After the header come the vertex count, the positions, and then for each face its corner count
// 3, three vertex indices counted from 0 and one more integer. The faces have no count of their
// own, so the list runs to where the numbers stop.
const std::string square_3dg1 = "3DG1\n4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2 7\n3 0 2 3 7\n";
// Raw files have neither header nor counts: each triangle is nine coordinates. The two triangles
// share the corners (1,0,0) and (0,1,0), so six corners make four vertices.
const std::string square_raw = "0 0 0   1 0 0   0 1 0\n1 0 0   1 1 0   0 1 0\n";

// 3DG1 -------------------------------------------------------------------------------------

TEST_F(reader_test, loads_the_3dg1_example) {
    load_3dg1(square_3dg1);
    EXPECT_EQ(nov, 4);
    EXPECT_EQ(nof, 2);
    expect_position(0, 0, 0, 0);
    expect_position(1, 512, 0, 0);
    expect_position(2, 512, 512, 0);
    expect_position(3, 0, 512, 0);
    expect_face(0, 0, 1, 2);
    expect_face(1, 0, 2, 3);
}

// Works because prepare zero-fills both arrays: a nonzero field, or a face pointer that is not
// null past nof, must have been written by the reader.
TEST_F(reader_test, writes_only_the_positions) {
    load_3dg1(square_3dg1);
    for (int32_t a = 0; a < cap.maxv; a++) {
        const vertex &v = vertices[static_cast<size_t>(a)];
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.drawx, 0);
        EXPECT_EQ(v.drawc, 0);
        EXPECT_EQ(v.normx, 0);
        EXPECT_EQ(v.normy, 0);
        EXPECT_EQ(v.normz, 0);
        EXPECT_EQ(v.nx2, 0);
        if (a >= nov) {
            EXPECT_EQ(v.globalx, 0);
        }
    }
    for (int32_t a = nof; a < cap.maxf; a++) EXPECT_EQ(faces[static_cast<size_t>(a)].P1, nullptr);
}

// Multiplying by 256 and then by 2 gives the same double as multiplying by 512, since powers of
// two change only the exponent. 1e305 * 512 = 5.12e307 still fits a double, whereas 1e306, among
// the fault cases, overflows after scaling. The face repeats vertex 1, which the reader accepts.
TEST_F(reader_test, scales_3dg1_coordinates_by_512) {
    load_3dg1("3DG1\n2\n0.1 -2.5 1e-3\n1e305 -7 0.333\n3 0 1 1 0\n");
    expect_position(0, 0.1 * 256 * 2, -1280, 1e-3 * 512);
    expect_position(1, 1e305 * 512, -3584, 0.333 * 512);
}

TEST_F(reader_test, reads_3dg1_with_dos_line_ends_the_same) {
    load_3dg1(dos_lines(square_3dg1));
    EXPECT_EQ(nov, 4);
    EXPECT_EQ(nof, 2);
    expect_position(2, 512, 512, 0);
    expect_face(1, 0, 2, 3);
}

// The same square with its numbers spread over lines at random places; one line holds the last
// vertices, a whole face and the next face's corner count. Only the line end after the header is
// required.
TEST_F(reader_test, line_breaks_carry_no_meaning_in_3dg1) {
    load_3dg1("3DG1\n  4 0 0 0 1\t0 0\n\n1 1 0 0 1 0 3 0 1 2 7 3\n0\n2\n3\n7");
    EXPECT_EQ(nov, 4);
    EXPECT_EQ(nof, 2);
    expect_face(1, 0, 2, 3);
}

TEST_F(reader_test, the_last_3dg1_face_without_a_line_feed_is_loaded) {
    std::string text = square_3dg1;
    text.pop_back();
    load_3dg1(text);
    EXPECT_EQ(nof, 2);
    expect_face(1, 0, 2, 3);
}

TEST_F(reader_test, text_after_the_last_3dg1_face_is_ignored) {
    // None of these tails begins with a number, so where a corner count is looked for they end the
    // list instead of being a fault. The digits in the comment tail do not matter, as reading
    // stops at the '#'.
    for (const char *tail : {"the end\n", "# comment 3 0 1 2 7\n", "x", "nan", "-", ".", "\x80"}) {
        load_3dg1(square_3dg1 + tail);
        EXPECT_EQ(nof, 2) << tail;
    }
}

// The number must touch the end of the file. With a line feed after it, \"3\" starts a face that
// is cut short and \"4\" is refused as not a triangle, as the fault table shows.
TEST_F(reader_test, a_corner_count_that_ends_the_file_ends_the_face_list) {
    load_3dg1(square_3dg1 + "3");
    EXPECT_EQ(nof, 2);
    // The end-of-file test comes before the count is looked at.
    load_3dg1(square_3dg1 + "4");
    EXPECT_EQ(nof, 2);
    load_3dg1(square_3dg1 + "99999999999");
    EXPECT_EQ(nof, 2);
}

// With nothing but white space after the header, the missing vertex count is taken as an empty
// object, while text that is no number, such as \"four\", is a fault.
TEST_F(reader_test, a_file_that_ends_after_the_3dg1_header_loads_nothing) {
    for (const char *text : {"3DG1\n", "3DG1\r\n", "3DG1\n \n\t\n"}) {
        load_3dg1(text);
        EXPECT_EQ(nov, 0) << text;
        EXPECT_EQ(nof, 0) << text;
    }
}

TEST_F(reader_test, no_vertices_and_no_faces_load_nothing) {
    load_3dg1("3DG1\n0\n");
    EXPECT_EQ(nov, 0);
    EXPECT_EQ(nof, 0);
    load_3dg1("3DG1\n3\n0 0 0 1 0 0 0 1 0\n");
    EXPECT_EQ(nov, 3);
    EXPECT_EQ(nof, 0);
}

// nof is both input and output: the reader stores its first face at the index passed in, so 3 plus
// the two faces read gives 5, and the entries below 3 stay as they were. load_3dg1 cannot be used
// because its prepare sets nof back to 0.
TEST_F(reader_test, nof_counts_up_from_the_value_passed) {
    prepare(square_3dg1);
    nof = 3;
    testing::internal::CaptureStdout();
    read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nof, 5);
    expect_face(3, 0, 1, 2);
    expect_face(4, 0, 2, 3);
    EXPECT_EQ(faces[0].P1, nullptr);
}

TEST_F(reader_test, a_missing_3dg1_file_cannot_be_opened) {
    prepare("");
    std::strcpy(objfile, "missing.3dg");
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nCannot open given file!\n");
    std::strcpy(objfile, "");
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nCannot open given file!\n");
    // On Linux, fopen opens a folder for reading without an error and the failure comes at the
    // first read, so a successful open alone does not prove there is a file. The test wants the
    // same message as for a missing one.
    ASSERT_EQ(mkdir("folder", 0755), 0);
    std::strcpy(objfile, "folder");
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nCannot open given file!\n");
}

TEST_F(reader_test, a_wrong_3dg1_header_is_corrupt) {
    // The header must be exactly 3DG1 followed by a line feed or by one carriage return and a line
    // feed, so \"3DG1\" at the end of the file or with a space behind it fails. The byte order
    // mark is a separate literal because a hex escape takes in all hex digits that follow, and
    // would swallow the \"3D\".
    for (const char *text :
         {"", "3", "3DG", "3DG1", "3DG1 \n4\n", "3dg1\n4\n", "3DG2\n", " 3DG1\n", "3DG1\r\r\n", "3DG1\r",
          "\xef\xbb\xbf"
          "3DG1\n",
          "3DG10\n", "RAW\n"}) {
        prepare(text);
        EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                            "Opening object...\nfile is corrupt\n")
            << text;
    }
}

// The fatal cases of a 3DG1 file after its header, with the message each gives.
struct fault {
    // A plain C string, so a file with a NUL byte cannot be a case here: prepare would receive it
    // cut at that byte. Such files are built as std::string in a test of their own.
    const char *text;
    const char *message;
};

// Shown in the test's name by what it holds, not by the bytes of its pointers, which differ from
// one run to the next: the message and the text's length.
void PrintTo(const fault &f, std::ostream *out) {
    std::string message = f.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    *out << '"' << message << "\" from " << std::strlen(f.text) << " bytes";
}

// Joins the loading helpers of the fixture with GetParam, so that each row of the table runs as a
// separate test in its own folder.
class reader_fault_test : public reader_test, public testing::WithParamInterface<fault> {};

TEST_P(reader_fault_test, stops_with_the_message) {
    prepare(GetParam().text);
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        std::string("Opening object...\n") + GetParam().message);
}

// Numbers longer than any number may be, which are not read to their end.
const std::string too_long_count = "3DG1\n" + std::string(5000, '0') + "1\n0 0 0\n";
// These strings have to be defined above the table, which keeps pointers to their characters:
// within one source file such objects are initialised in the order they are written.
const std::string too_long_coordinate = "3DG1\n1\n0 0." + std::string(5000, '5') + " 0\n";
// The value is still 3, a valid corner count, because leading zeros add nothing; the length alone
// makes it corrupt.
const std::string too_long_corners = "3DG1\n3\n0 0 0 1 0 0 0 1 0\n" + std::string(5000, '0') + "3 0 1 2 7\n";
const std::string too_long_index = "3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 " + std::string(5000, '0') + "2 7\n";

// Several values look right once cut to fewer bits: 65539 is 3 in its low 16 bits, 4294967299 is 3
// and 4294967298 is 2 in their low 32. The first fits 32 bits and is refused as a corner count,
// the other two do not fit and are corrupt. After a vertex count of 0 no index is valid, not even
// 0.
const fault faults_3dg1[] = {
    // numbers too long to be any
    {too_long_count.c_str(), "file is corrupt"},
    {too_long_coordinate.c_str(), "file is corrupt"},
    {too_long_corners.c_str(), "file is corrupt"},
    {too_long_index.c_str(), "file is corrupt"},
    // the vertex count
    {"3DG1\nfour\n", "file is corrupt"},
    {"3DG1\n-1\n", "file is corrupt"},
    {"3DG1\n-2147483648\n", "file is corrupt"},
    {"3DG1\n2147483648\n", "file is corrupt"},
    {"3DG1\n4.0\n", "file is corrupt"},  // 4 vertices, then ".0" is not a coordinate
    {"3DG1\n+\n", "file is corrupt"},
    // vertex records: not a number, cut short, missing, not finite after scaling
    {"3DG1\n1\nx 0 0\n", "file is corrupt"},
    {"3DG1\n1\n0 x 0\n", "file is corrupt"},
    {"3DG1\n1\n0 0 x\n", "file is corrupt"},
    {"3DG1\n1\n0 0", "file is corrupt"},
    {"3DG1\n1\n0 0\n", "file is corrupt"},
    {"3DG1\n2\n0 0 0\n", "file is corrupt"},
    {"3DG1\n1\n", "file is corrupt"},
    {"3DG1\n1\nnan 0 0\n", "file is corrupt"},
    {"3DG1\n1\n0 inf 0\n", "file is corrupt"},
    {"3DG1\n1\n0 0 -infinity\n", "file is corrupt"},
    {"3DG1\n1\n0x10 0 0\n", "file is corrupt"},
    {"3DG1\n1\n1e999 0 0\n", "file is corrupt"},
    {"3DG1\n1\n0 -1e999 0\n", "file is corrupt"},
    {"3DG1\n1\n0 0 1e306\n", "file is corrupt"},
    {"3DG1\n1\n0 0 1e\n", "file is corrupt"},
    // corner counts
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n4 0 1 2 3 7\n", "faces may be only from triangles!"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n0 0 1 2 7\n", "faces may be only from triangles!"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n-3 0 1 2 7\n", "faces may be only from triangles!"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n65539 0 1 2 7\n", "faces may be only from triangles!"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n2147483647 0 1 2 7\n", "faces may be only from triangles!"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n4294967299 0 1 2 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2 7\n4\n", "faces may be only from triangles!"},
    // face records: not a number, cut short, indices outside the vertex list or 32 bits
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2 7\n3x\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 x 1 2 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 x 2 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 x 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2 x\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1.5 2 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 3 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 3 1 2 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 -1 2 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 -2147483648 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 4294967298 7\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2 2147483648\n", "file is corrupt"},
    {"3DG1\n0\n3 0 0 0 0\n", "file is corrupt"},
    {"3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2 7\n3 0 1 99 7\n", "file is corrupt"},
};

INSTANTIATE_TEST_SUITE_P(faults_3dg1, reader_fault_test, testing::ValuesIn(faults_3dg1));

TEST_F(reader_test, the_fourth_integer_of_a_face_may_be_any_32_bit_value) {
    // The last face's fourth integer touches the end of the file and the face still counts, unlike
    // a corner count in that place. All three corners may also be the same vertex.
    load_3dg1("3DG1\n3\n0 0 0 1 0 0 0 1 0\n3 0 1 2 -2147483648\n3 2 1 0 2147483647\n3 0 0 0 0");
    EXPECT_EQ(nof, 3);
    expect_face(1, 2, 1, 0);
    expect_face(2, 0, 0, 0);
}

TEST_F(reader_test, a_nul_byte_or_a_long_line_in_3dg1_is_read_by_the_rules) {
    // The explicit length 12 keeps the NUL, at which a plain C string would end. A NUL is not
    // white space, so it ends the face list and the face behind it is not read.
    load_3dg1(square_3dg1 + std::string("\0 3 0 1 2 7\n", 12));
    EXPECT_EQ(nof, 2);
    // The length limit is on numbers, not on the white space between them: 100000 blanks or tabs
    // are skipped like one.
    load_3dg1("3DG1\n1" + std::string(100000, ' ') + "0 0 0" + std::string(100000, '\t') + "\n3 0 0 0 0");
    EXPECT_EQ(nov, 1);
    EXPECT_EQ(nof, 1);
    // Inside a vertex record a number is required, so here the NUL is a fault and not a quiet end.
    prepare("3DG1\n1\n0 " + std::string(1, '\0') + " 0\n");
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nfile is corrupt");
}

// Capacity limits, for every program's arrays: what the family table says each object format
// holds is what the readers take --------------------------------------------------------------

class reader_capacity_test : public reader_test, public testing::WithParamInterface<family_member> {
protected:
    void SetUp() override {
        // The base class sets up first; cap is then replaced before the test body calls prepare,
        // so the arrays get the size of the program under test.
        reader_test::SetUp();
        cap = {GetParam().max_vertices, GetParam().max_faces};
    }
    // What the family table states for a format. The tests compare it with the limit the reader
    // enforces, so a change to one without the other is noticed.
    capacity most_3dg1() const { return capacity_3dg1(GetParam()); }
    capacity most_raw() const { return capacity_raw(GetParam()); }
};

// A 3DG1 file of n vertices along the x axis and f faces (0, 1, 2).
std::string dg1_file(int32_t n, int32_t f) {
    std::string text = "3DG1\n" + std::to_string(n) + "\n";
    for (int32_t a = 0; a < n; a++) text += std::to_string(a) + " 0 0\n";
    for (int32_t a = 0; a < f; a++) text += "3 0 1 2 7\n";
    return text;
}

TEST_P(reader_capacity_test, a_3dg1_vertex_count_of_maxv_is_accepted_and_one_more_is_too_many) {
    // All maxv entries of the array can be used by a 3DG1 file, unlike a raw file, which stops at
    // five fewer.
    ASSERT_EQ(most_3dg1().vertices, cap.maxv);
    load_3dg1(dg1_file(cap.maxv, 1));
    EXPECT_EQ(nov, cap.maxv);
    EXPECT_EQ(nof, 1);
    expect_position(cap.maxv - 1, (cap.maxv - 1) * 512.0, 0, 0);
    prepare(dg1_file(cap.maxv + 1, 1));
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\ntoo many vertices");
    // The count alone decides, before any record is read.
    prepare("3DG1\n" + std::to_string(cap.maxv + 1) + "\n");
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\ntoo many vertices");
    // The largest 32-bit count is still a number the reader accepts as such, so it is too many;
    // 2147483648, one more, is corrupt.
    prepare("3DG1\n2147483647\n");
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\ntoo many vertices");
}

TEST_P(reader_capacity_test, face_maxf_minus_2_of_3dg1_is_accepted_and_the_next_is_too_many) {
    // Two entries at the end of the face array stay unused, so the last face accepted has the
    // index maxf - 3.
    ASSERT_EQ(most_3dg1().faces, cap.maxf - 2);
    load_3dg1(dg1_file(3, cap.maxf - 2));
    EXPECT_EQ(nof, cap.maxf - 2);
    expect_face(cap.maxf - 3, 0, 1, 2);
    prepare(dg1_file(3, cap.maxf - 1));
    EXPECT_FATAL_STDOUT(read_file(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\ntoo many faces");
}

// n raw triangles that share corners: the first adds three vertices, every later one adds one
// (corners 0, k + 1, k + 2 with corner i at x = i), so n triangles give n + 2 vertices.
std::string raw_fan(int32_t n) {
    std::string text;
    for (int32_t k = 0; k < n; k++)
        text += "0 0 0 " + std::to_string(k + 1) + " 0 0 " + std::to_string(k + 2) + " 0 0\n";
    return text;
}

TEST_P(reader_capacity_test, maxv_minus_5_distinct_raw_vertices_load_and_one_more_is_too_many) {
    int32_t most = cap.maxv - 5;
    ASSERT_EQ(most_raw().vertices, most);
    // By the rule of raw_fan, most - 2 triangles give exactly most vertices. Neighbours lie 1000
    // apart after scaling, so no two of them join.
    load_raw(raw_fan(most - 2));
    EXPECT_EQ(nov, most);
    EXPECT_EQ(nof, most - 2);
    expect_position(most - 1, (most - 1) * 1000.0, 0, 0);
    // The last triangle has k = most - 3, hence corners 0, most - 2 and most - 1. The third corner
    // goes to P2 and the second to P3, which puts most - 1 in the middle.
    expect_face(most - 3, 0, most - 1, most - 2);
    prepare(raw_fan(most - 1));
    EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nToo many vertices");
}

TEST_P(reader_capacity_test, the_limit_is_tested_after_a_whole_raw_triangle) {
    // Triangles of three new corners each: the count passes the limit by up to three vertices,
    // still inside the array, before the test after the triangle stops the load.
    int32_t fitting = (cap.maxv - 5) / 3;
    std::string text;
    for (int32_t k = 0; k < fitting; k++) {
        std::string y = std::to_string(k);
        text += "0 " + y + " 0  1 " + y + " 0  2 " + y + " 0\n";
    }
    load_raw(text);
    EXPECT_EQ(nov, 3 * fitting);
    // y = -1 occurs in no earlier triangle, so all three corners are new.
    prepare(text + "0 -1 0  1 -1 0  2 -1 0\n");
    EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nToo many vertices");
}

TEST_P(reader_capacity_test, maxf_minus_3_repeated_raw_triangles_load_and_one_more_is_too_many) {
    ASSERT_EQ(most_raw().faces, cap.maxf - 3);
    // The repeated corners join the first three vertices, so the face count grows alone and the
    // vertex limit cannot stop the load first.
    std::string triangle = "0 0 0 1 0 0 0 1 0\n", text;
    for (int32_t k = 0; k < cap.maxf - 3; k++) text += triangle;
    load_raw(text);
    EXPECT_EQ(nov, 3);
    EXPECT_EQ(nof, cap.maxf - 3);
    expect_face(cap.maxf - 4, 0, 2, 1);
    prepare(text + triangle);
    // The raw reader's message starts with a capital letter, the 3DG1 reader's does not; the two
    // texts are expected separately.
    EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nToo many faces");
}

INSTANTIATE_TEST_SUITE_P(every_program, reader_capacity_test, testing::ValuesIn(family),
                         [](const testing::TestParamInfo<family_member> &param) {
                             // The program's name becomes part of the test's name, where
                             // GoogleTest allows just letters, digits and underscores and wants no
                             // duplicates; names in the family table have to keep to that.
                             return std::string(param.param.name);
                         });

// Raw -----------------------------------------------------------------------------------------

TEST_F(reader_test, loads_the_raw_example_with_corners_crosswise) {
    load_raw(square_raw);
    EXPECT_EQ(nov, 4);
    EXPECT_EQ(nof, 2);
    expect_position(0, 0, 0, 0);
    expect_position(1, 1000, 0, 0);
    expect_position(2, 0, 1000, 0);
    // Vertices are numbered by first appearance, so (1,1,0), the second corner of the second
    // triangle, becomes number 3 after (0,1,0).
    expect_position(3, 1000, 1000, 0);
    expect_face(0, 0, 2, 1);
    expect_face(1, 1, 2, 3);
}

TEST_F(reader_test, reads_raw_with_dos_line_ends_the_same) {
    load_raw(dos_lines(square_raw));
    EXPECT_EQ(nov, 4);
    EXPECT_EQ(nof, 2);
    expect_face(1, 1, 2, 3);
}

TEST_F(reader_test, a_raw_cube_loads_each_shared_corner_once) {
    // The 12 triangles of the unit cube, two per side.
    const char *cube =
        "0 0 0 1 0 0 1 1 0  0 0 0 1 1 0 0 1 0\n"
        "0 0 1 1 1 1 1 0 1  0 0 1 0 1 1 1 1 1\n"
        "0 0 0 0 0 1 1 0 1  0 0 0 1 0 1 1 0 0\n"
        "0 1 0 1 1 0 1 1 1  0 1 0 1 1 1 0 1 1\n"
        "0 0 0 0 1 0 0 1 1  0 0 0 0 1 1 0 0 1\n"
        "1 0 0 1 0 1 1 1 1  1 0 0 1 1 1 1 1 0\n";
    load_raw(cube);
    // The 36 corners of the triangles come down to the cube's 8 points.
    EXPECT_EQ(nov, 8);
    EXPECT_EQ(nof, 12);
}

TEST_F(reader_test, raw_corners_join_a_vertex_closer_than_0_001) {
    // Coordinates are scaled by 1000 before the comparison, so the limit is 1: offsets of 0.5 and
    // 0.9 join the earlier vertex, in either direction.
    load_raw("0 0 0  5 0 0  0 5 0\n0.0005 0 0  5 0 0.0009  0 5 -0.0009\n-0.0005 0 0  5 0 0  0 5 0\n");
    EXPECT_EQ(nov, 3);
    expect_face(1, 0, 2, 1);
    expect_face(2, 0, 2, 1);
    // An offset that scales to exactly 1 no longer joins, so each corner makes a new vertex,
    // numbered 3 to 5.
    load_raw("0 0 0  5 0 0  0 5 0\n0.001 0 0  5 0 0.001  0 5 -0.001\n");
    EXPECT_EQ(nov, 6);
    expect_position(3, 1, 0, 0);
    expect_face(1, 3, 5, 4);
    // The three new corners lie at the limit from vertex 0, each along a different axis, so every
    // axis is tested by itself.
    load_raw("0 0 0  5 0 0  0 5 0\n-0.001 0 0  0 0.001 0  0 0 0.001\n");
    EXPECT_EQ(nov, 6);
}

TEST_F(reader_test, the_first_matching_raw_vertex_wins) {
    // Vertex 0 at x = 0 and vertex 1 at x = 1.5 (scaled): a corner at 0.8 is within 1 of both.
    load_raw(
        "0 0 0  0.0015 0 0  9 9 9\n0.0008 0 0  0.0008 0 0  0.0008 0 0\n"
        "0.0012 0 0  0.0012 0 0  0.0012 0 0\n");
    EXPECT_EQ(nov, 3);
    // The corner at 0.8 is nearer to vertex 1, 0.7 away against 0.8, yet it takes vertex 0: the
    // search stops at the first match and does not look for the closest.
    expect_face(1, 0, 0, 0);
    expect_face(2, 1, 1, 1);  // 1.2 is within 1 of vertex 1 only
    load_raw("0.0015 0 0  0 0 0  9 9 9\n0.0008 0 0  0.0008 0 0  0.0008 0 0\n");
    expect_face(1, 0, 0, 0);  // now vertex 0 is the one at 1.5
    expect_position(0, 1.5, 0, 0);
}

TEST_F(reader_test, a_new_raw_vertex_can_be_matched_by_the_rest_of_its_own_triangle) {
    // The corners scale to offsets of 0.3, so the second and third join the vertex the first has
    // just added. The triangle is kept although its three corners are one vertex.
    load_raw("0 0 0  0.0003 0 0  0 0.0003 0.0003\n");
    EXPECT_EQ(nov, 1);
    EXPECT_EQ(nof, 1);
    expect_face(0, 0, 0, 0);
}

TEST_F(reader_test, an_empty_raw_file_loads_nothing) {
    // Without a header to check, a raw file whose first number is missing is simply an empty list,
    // whatever text stands there.
    for (const char *text : {"", " \n\t\r\n", "x", "nan 0 0 0 0 0 0 0 0", "inf", "-", "#"}) {
        load_raw(text);
        EXPECT_EQ(nov, 0) << text;
        EXPECT_EQ(nof, 0) << text;
    }
}

TEST_F(reader_test, the_raw_list_ends_quietly_at_a_first_number_that_is_missing) {
    // A first number that touches the end of the file also ends the list, and its value is not
    // judged: even 1e999 passes here, though it is corrupt when a whole group follows. With nan
    // the eight numbers after it are left unread.
    for (const char *tail : {"", "end", "5", "5.5", "1e999", "# 1 2 3 4 5 6 7 8 9", "nan 1 2 3 4 5 6 7 8"}) {
        load_raw(square_raw + tail);
        EXPECT_EQ(nof, 2) << tail;
        EXPECT_EQ(nov, 4) << tail;
    }
}

// Here it is the ninth number that touches the end of the file; the group is complete by then and
// is kept.
TEST_F(reader_test, the_last_raw_group_without_a_line_feed_is_loaded) {
    std::string text = square_raw;
    text.pop_back();
    load_raw(text);
    EXPECT_EQ(nof, 2);
    expect_face(1, 1, 2, 3);
}

TEST_F(reader_test, scales_raw_coordinates_by_1000) {
    load_raw("0.1 -2.5 1e-3  1e305 -7 0.333  3 3 3\n");
    // The expected values repeat the multiplication by 1000, so they carry the same rounding as
    // the reader's. 1e305 becomes 1e308, which a double still holds, while 1e306 in the corrupt
    // cases overflows.
    expect_position(0, 0.1 * 1000, -2500, 1e-3 * 1000);
    expect_position(1, 1e305 * 1000, -7000, 0.333 * 1000);
    expect_position(2, 3000, 3000, 3000);
    expect_face(0, 0, 2, 1);  // the second corner is P3
}

TEST_F(reader_test, a_missing_raw_file_cannot_be_opened) {
    prepare("");
    std::strcpy(objfile, "missing.raw");
    EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nCannot open given object file!\n");
    ASSERT_EQ(mkdir("folder", 0755), 0);
    std::strcpy(objfile, "folder");
    EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                        "Opening object...\nCannot open given object file!\n");
}

TEST_F(reader_test, a_raw_group_cut_short_or_not_finite_is_corrupt) {
    // Only the first number of a group may be missing; from the second on, a missing or unreadable
    // number is a fault, also when complete groups came before it. Eight numbers are corrupt with
    // or without a final line feed.
    const char *files[] = {
        "0\n",  // X1 that does not end the file: the group is cut short
        "0\r\n",
        "0 0 0 1 0 0 0 1",
        "0 0 0 1 0 0 0 1\n",
        "0 x 0 1 0 0 0 1 0\n",
        "0 0 0 1 0 0 0 1 x\n",
        "0 0 0 1 0 nan 0 1 0\n",
        "0 0 0 1 0 0 inf 1 0\n",
        "0 0 0 1 0 0 0 1 -x\n",
        "0 0 0 1 0 0 0 1 1e+\n",
        "1e999 0 0 1 0 0 0 1 0\n",
        "0 0 0 1 0 0 0 1e306 0\n",
        "0 0 0 1 0 0 0 -1e306 0\n",
        "0 0 0 1 0 0 0 1 0\n1 1 1 1 1\n",
        "0 0 0 1 0 0 0 1 0\n1 1 1 1 1 1 1 1 \x80\n",
    };
    // A number too long to be any is corrupt, also where a first number could end the list.
    const std::string endless_first = std::string(5000, '1'), endless_later = "0 0 0 1 " + std::string(5000, '1');
    for (const std::string *text : {&endless_first, &endless_later}) {
        prepare(*text);
        EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                            "Opening object...\nfile is corrupt");
    }
    for (const char *text : files) {
        prepare(text);
        EXPECT_FATAL_STDOUT(read_raw(vertices.data(), cap.maxv, faces.data(), cap.maxf, nov, nof),
                            "Opening object...\nfile is corrupt")
            << text;
    }
}

}  // namespace
