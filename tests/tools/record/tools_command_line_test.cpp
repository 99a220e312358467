// The tools' command line as a user first meets it: --help and --version of each.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"
#include "temp_folder.h"

namespace {

TEST(ToolsCommandLine, HelpAndVersion) {
    temp_folder here;
    for (const char *tool : {"tesk-scene", "tesk-record", "tesk-compare"}) {
        SCOPED_TRACE(tool);
        const std::string path = std::string(TESK_BIN_DIR) + "/" + tool;
        run_result h = run_in(path, here.path(), {}, 10, {"--help"});
        EXPECT_EQ(h.exit_status, 0);
        EXPECT_EQ(h.out.rfind(std::string("usage: ") + tool, 0), 0u) << h.out;
        run_result v = run_in(path, here.path(), {}, 10, {"--version"});
        EXPECT_EQ(v.exit_status, 0);
        EXPECT_EQ(v.out, std::string(tool) + " " + TESK_VERSION + "\n");
    }
}

// Help or version lost on a full standard output is an error, said on standard error.
TEST(ToolsCommandLine, HelpAndVersionToAFullOutputFail) {
    temp_folder here;
    for (const char *tool : {"tesk-record", "tesk-compare"})
        for (const char *option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(tool) + " " + option);
            const std::string path = std::string(TESK_BIN_DIR) + "/" + tool;
            run_result r = run_in("/bin/sh", here.path(), {}, 10,
                                  {"-c", "exec \"$0\" \"$1\" > /dev/full", path, option});
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, std::string(tool) + ": standard output: cannot be written (No space left on device)\n");
        }
}

}  // namespace
