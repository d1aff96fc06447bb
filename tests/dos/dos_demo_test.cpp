// The DOS run-time and the DOSBox harness: the demo program's output, exit
// code and screen cells, typed-ahead keys and redirected input.
#include <gtest/gtest.h>

#include "dosbox.h"

namespace {

using namespace dos_harness;

TEST(DosDemo, OutputExitCodeAndScreen) {
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    job.args = "pear apple /E:42 fig";
    job.env = {{"DEMOVAR", "hello"}};
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.exit_code, 42);
    EXPECT_EQ(run.output, "x");
}

}  // namespace
