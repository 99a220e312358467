// The tools' command line as a user first meets it: --help and --version of each.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"
#include "temp_folder.h"

namespace {

TEST(ToolsFrontDoor, HelpAndVersion) {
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

}  // namespace
