// What the tests of Q.EXE in DOSBox share: a job that runs it, a run that
// must complete, numbered files to fill a directory, and a screen as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dosbox.h"

namespace dos_harness {

// Q.EXE with args, on a fresh drive C: holding files.
inline DosJob q_job(const std::string& args, const std::vector<DosFile>& files = {}) {
    DosJob job;
    job.program = dos_exe("Q.EXE");
    job.args = args;
    job.files = files;
    return job;
}

inline DosRun run_checked(const DosJob& job) {
    DosRun run = run_dos(job);
    EXPECT_TRUE(run.completed) << run.log;
    return run;
}

// n empty files named by format (a printf format of one int: "F%02d.DAT")
// from 0 on, in that order.
inline std::vector<DosFile> numbered_files(int n, const char* format) {
    std::vector<DosFile> files;
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, format, i);
        files.push_back({name, ""});
    }
    return files;
}

// Every row of the screen, trailing blanks cut, one a line.
inline std::string screen_text(const DosScreen& s) {
    std::string all;
    for (int r = 0; r < s.rows; ++r) all += s.row_text(r) + "\n";
    return all;
}

}  // namespace dos_harness
