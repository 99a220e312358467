// Reading meshes the tool cannot trust: the reader runs in a child process with a time and a
// memory limit, so a file on which it crashes, aborts, spins or allocates without end is
// reported, and what it sends back is checked before use.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "address_sanitizer.h"
#include "child_process.h"
#include "program_run.h"
#include "scene_fixtures.h"
#include "scene_import.h"
#include "wait.h"

namespace {

const std::string ply_header =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
const std::string three_points = "0 0 0\n1 0 0\n0 1 0\n";

// A binary PLY header announcing this many vertices and one face, then 36 bytes.
std::string binary_ply_claiming(const std::string &vertices) {
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + vertices +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
           "property list uchar int vertex_indices\nend_header\n" +
           std::string(36, '\0');
}

// A reader built with AddressSanitizer dies of its own report when it runs out of memory,
// rather than failing an allocation.
#if defined(TESK_ADDRESS_SANITIZER)
const char *const out_of_memory = "the reader";
#else
const char *const out_of_memory = "the reader ran out of memory (it may use 1024 MB)";
#endif

TEST(SceneImport, MalformedFilesAreReportedWhateverTheReaderDoes) {
    struct malformed_case {
        const char *what, *name;
        std::string content;
        const char *says;
    } cases[] = {
        {"a face corner far beyond the points", "far.ply", ply_header + three_points + "3 0 1 2000000\n",
         "out of range"},
        {"a negative face corner", "negative.ply", ply_header + three_points + "3 0 1 -1\n", "out of range"},
        {"a face corner equal to the point count", "count.ply", ply_header + three_points + "3 0 1 3\n",
         "out of range"},
        {"a header cut short, on which the reader spins", "spins.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty fl", "the reader took longer than 3 s"},
        {"a file cut after its first point, on which the reader aborts", "aborts.ply", ply_header + "0 0 0\n",
         "the reader crashed (signal 6"},
        {"400 million points announced in 36 bytes", "huge.ply", binary_ply_claiming("400000000"), out_of_memory},
        {"a corner list of 4 billion entries", "list.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uint int vertex_indices\nend_header\n" +
             three_points + "4000000000 0 1 2\n",
         out_of_memory},
        {"more faces announced than there are", "short.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1000000\nproperty list uchar int vertex_indices\nend_header\n" +
             std::string(36, '\0'),
         "cannot be read: "},
        {"an OBJ face corner beyond the points", "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n", "out of range"},
        {"an STL cut inside a facet", "cut.stl",
         "solid x\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0", "cannot be read: "},
        {"a coordinate that is not a number", "nan.ply", ply_header + "nan 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "not a finite number"},
        {"only a line, no triangle", "line.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", "cannot be read: No meshes remaining"},
    };
    temp_folder dir;
    import_limits limits;
    limits.seconds = 3;
    limits.memory_bytes = size_t{1} << 30;
    for (const auto &c : cases) {
        dir.write(c.name, c.content);
        mesh m;
        std::string why;
        EXPECT_FALSE(import_mesh(dir.file(c.name), up_axis::y, m, why, {}, limits)) << c.what;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    }
    // The same limits let a well-formed file through.
    dir.write("fine.ply", ply_header + three_points + "3 0 1 2\n");
    mesh m;
    std::string why;
    ASSERT_TRUE(import_mesh(dir.file("fine.ply"), up_axis::y, m, why, {}, limits)) << why;
    EXPECT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.triangles.size(), 1u);
}

TEST(SceneImport, TheToolSaysItCannotReadTheFileAndWritesNothing) {
    temp_folder dir;
    struct tool_case {
        const char *name;
        std::string content;
        const char *says;
    } cases[] = {
        {"far.ply", ply_header + three_points + "3 0 1 2000000\n", "far.ply: cannot be read: "},
        {"aborts.ply", ply_header + "0 0 0\n", "aborts.ply: cannot be read: the reader crashed (signal 6"},
    };
    for (const auto &c : cases) {
        dir.write(c.name, c.content);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"mesh", c.name, "out.3dg"}, {"new", "scene", "--mesh", c.name}}) {
            run_result r = run_in(TESK_SCENE_BIN, dir.path(), {}, 60, args);
            EXPECT_EQ(r.exit_status, 1) << c.name << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.3dg")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("scene")));
}

// Without limits given, the reader's time follows the file's size: a small file it spins on is
// refused after 5 s, not a minute. The material file an OBJ names is left out when it is not a
// regular file: a FIFO would block the reader's open for ever, /dev/zero never end.
TEST(SceneImport, ASmallFileGetsSecondsAndMaterialsThatAreNoFilesAreLeftOut) {
    EXPECT_EQ(reader_seconds(49), 5);
    EXPECT_EQ(reader_seconds(10u << 20), 25);
    EXPECT_EQ(reader_seconds(1ull << 30), 60);
    temp_folder dir;
    dir.write("spins.ply", spinning_ply());
    ASSERT_EQ(mkfifo(dir.file("fifo.mtl").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.mtl"));
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    dir.write("fifo.obj", "mtllib fifo.mtl\nusemtl x\n" + triangle);
    dir.write("zero.obj", "mtllib zero.mtl\nusemtl x\n" + triangle);
    mesh m;
    std::string why;
    EXPECT_FALSE(import_mesh(dir.file("spins.ply"), up_axis::y, m, why));
    EXPECT_EQ(why, "cannot be read: the reader took longer than 5 s");
    for (const char *name : {"fifo.obj", "zero.obj"}) {
        EXPECT_TRUE(import_mesh(dir.file(name), up_axis::y, m, why)) << name << ": " << why;
        EXPECT_EQ(m.triangles.size(), 1u) << name;
    }
}

// The limit on points counts a mesh's own points, not the corners of its faces: OBJ and STL
// readers give a point per corner, glTF one per point, and the same mesh is within the limit
// in each.
TEST(SceneImport, ThePointLimitCountsTheMeshsOwnPoints) {
    temp_folder dir;
    dir.write("cube.obj", cube_obj());
    dir.write("cube.stl", cube_stl_z_up());
    dir.write("cube.gltf", cube_gltf());
    struct limit_case {
        const char *name;
        size_t most;
        const char *refused;  // nullptr: read, as 8 points and 12 triangles
    } cases[] = {
        {"cube.obj", 20, nullptr},
        {"cube.stl", 20, nullptr},
        {"cube.gltf", 20, nullptr},
        {"cube.obj", 10, "cannot be read: holds 8 points and 12 triangles; at most 10 of each are read"},
        {"cube.obj", 7, "cannot be read: holds 8 points and 12 triangles; at most 7 of each are read"},
        {"cube.gltf", 7, "cannot be read: holds 8 points and 12 triangles; at most 7 of each are read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.most));
        import_limits limits;
        limits.max_points = c.most;
        mesh m;
        std::string why;
        const bool read = import_mesh(dir.file(c.name), up_axis::y, m, why, {}, limits);
        EXPECT_EQ(read, c.refused == nullptr) << why;
        if (c.refused) {
            EXPECT_EQ(why, c.refused);
        } else {
            EXPECT_EQ(m.points.size(), 8u);
            EXPECT_EQ(m.triangles.size(), 12u);
        }
    }
}

// An OBJ's materials are never read: the programs draw none. Whatever its mtllib names (a file
// too short for assimp's reader, binary junk, another file the user may read, nothing at all),
// the mesh is read, and nothing of that file's text shows in what the tool says.
TEST(SceneImport, AnObjIsReadWithoutItsMaterialsWhateverItsMtllibNames) {
    temp_folder dir;
    const std::string secret = "$6$Secret-Hash-d41d8cd98f00b204";
    struct material_case {
        const char *what, *mtllib;
        std::string content;  // empty: no such file
    } cases[] = {
        {"a materials file of 7 bytes", "empty.mtl", "# empty"},
        {"binary junk", "junk.mtl", std::string("newmtl \x01\x02\nNs \x93\xfa\x07junk\0\xff\n", 23)},
        {"a file of accounts, as /etc/shadow is", "shadow",
         "newmtl root\nd " + secret + ":19000:0:99999:7:::\nKd " + secret + "\n"},
        {"a file that is not there", "missing.mtl", ""},
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.content.empty()) dir.write(c.mtllib, c.content);
        dir.write("model.obj", std::string("mtllib ") + c.mtllib + "\nusemtl root\n" + triangle);
        mesh m;
        std::string why;
        EXPECT_TRUE(import_mesh(dir.file("model.obj"), up_axis::y, m, why)) << why;
        EXPECT_EQ(m.triangles.size(), 1u);
        run_result r = run_in(TESK_SCENE_BIN, dir.path(), {}, 60, {"mesh", "model.obj", "model.3dg", "--force"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ((r.out + r.err).find("Secret"), std::string::npos) << r.out << r.err;
    }
}

// A reader's limits count its own work: stopped (Ctrl+Z, SIGSTOP) for longer than both its
// processor time and its time on the clock, it still reads the file once continued; one that is
// blocked without working is ended by the clock, which a far longer bound than the processor
// time is by default.
void stop_the_reader() { raise(SIGSTOP); }
void block_the_reader() { pause(); }

TEST(SceneImport, AStoppedReaderIsNotLateAndABlockedOneEndsOnTheClock) {
    temp_folder dir;
    dir.write("fine.ply", ply_header + three_points + "3 0 1 2\n");
    import_limits limits;
    // The clock's bound leaves a busy machine room for the reader's own few milliseconds of work
    // (a bound of 1 s was once missed under load); the stop still outlasts it.
    limits.seconds = 1;
    limits.clock_seconds = 3;
    limits.child_setup = stop_the_reader;
    std::thread watcher([&] {
        int reader = -1;
        const bool seen = wait_until(std::chrono::seconds(20), [&] {
            reader = first_child_of(getpid());
            return reader > 0 && process_state(reader) == 'T';
        });
        EXPECT_TRUE(seen);
        // Both limits pass, counted from the moment it is seen stopped.
        const auto past = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
        EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] { return std::chrono::steady_clock::now() >= past; }));
        EXPECT_EQ(process_state(reader), 'T');
        // A reader not seen stopped is ended, so that the read cannot wait for ever.
        if (reader > 0) kill(reader, seen ? SIGCONT : SIGKILL);
    });
    mesh m;
    std::string why;
    EXPECT_TRUE(import_mesh(dir.file("fine.ply"), up_axis::y, m, why, {}, limits)) << why;
    watcher.join();
    EXPECT_EQ(m.triangles.size(), 1u);

    limits.clock_seconds = 1;
    limits.child_setup = block_the_reader;
    EXPECT_FALSE(import_mesh(dir.file("fine.ply"), up_axis::y, m, why, {}, limits));
    EXPECT_EQ(why, "cannot be read: the reader took longer than 1 s on the clock");
}

// Under an address-space limit lower than the reader's own, the message gives what it had.
// AddressSanitizer reserves terabytes of address space and cannot run under such a limit.
TEST(SceneImport, TheMemoryMessageGivesTheLimitTheReaderHad) {
#if defined(TESK_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer cannot run under ulimit -v";
#endif
    temp_folder dir;
    dir.write("huge.ply", binary_ply_claiming("400000000"));
    run_result r = run_in("/bin/sh", dir.path(), {}, 60,
                          {"-c", "ulimit -v 1500000 && exec \"$0\" mesh huge.ply out.3dg", TESK_SCENE_BIN});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const std::string start = "huge.ply: cannot be read: the reader ran out of memory (it may use ";
    const std::string end = " MB, what the address-space limit (ulimit -v) leaves it)\n";
    size_t at = r.err.find(start);
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(r.err.size() - end.size(), r.err.rfind(end)) << r.err;
    const long megabytes = std::stol(r.err.substr(at + start.size()));
    EXPECT_GT(megabytes, 0);
    EXPECT_LT(megabytes, 1500000 / 1024) << r.err;
}

// The tool ended by a signal takes its reader with it at once; the reader of a 10 MB file would
// otherwise spin on for 25 s.
TEST(SceneImport, TheReaderEndsWithTheTool) {
    temp_folder dir;
    dir.write("spins.ply", spinning_ply(10u << 20));
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        child_process tool = start_child({TESK_SCENE_BIN, "mesh", "spins.ply", "out.3dg"}, {}, -1, dir.path());
        int reader = -1;
        ASSERT_TRUE(wait_until(std::chrono::seconds(20), [&] { return (reader = first_child_of(tool.pid)) > 0; }))
            << tool.err;
        kill(tool.pid, sig);
        ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
        EXPECT_TRUE(WIFSIGNALED(tool.status) && WTERMSIG(tool.status) == sig) << tool.status;
        EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] { return process_ended(reader); }));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.3dg")));
}

}  // namespace
