// Q.EXE on the PC screen as a DOS user finds it: output that begins at the
// cursor earlier commands left, screens in graphics modes, colours on a
// light background, and Ctrl-Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosbox.h"

namespace {

using namespace dos_harness;

DosJob q_job(const std::string& args, const std::vector<DosFile>& files = {}) {
    DosJob job;
    job.program = dos_exe("Q.EXE");
    job.args = args;
    job.files = files;
    return job;
}

DosRun run_checked(const DosJob& job) {
    DosRun run = run_dos(job);
    EXPECT_TRUE(run.completed) << run.log;
    return run;
}

const std::vector<DosFile> small_tree = {
    {"ALPHA.TXT", "12345"}, {"beta.bat", "x"}, {"SUB/INNER.DAT", "xyz"}, {"ZED.DOC", ""},
};

std::string screen_text(const DosScreen& s) {
    std::string all;
    for (int r = 0; r < s.rows; ++r) all += s.row_text(r) + "\n";
    return all;
}

// Output begins at the cursor and scrolls at the bottom: after CLS and 30
// ECHO lines the cursor is on the bottom row, and what Q writes there (a
// listing, an error line, the help) pushes the old lines up instead of
// covering them. The expected screen is the one before the run with the
// same output, as a run on a clean screen shows it, joined below the
// cursor's row and scrolled to fit: compared cell by cell, characters and
// attributes (but for the blanks of rows that scrolled in, which take the
// attribute in force at the scroll, where the clean screen kept its own).
TEST(DosConsole, OutputBeginsAtTheCursor) {
    for (const char* args : {"/W", "/X", "/?"}) {
        DosRun clean = run_checked(q_job(args, small_tree));
        DosJob job = q_job(args, small_tree);
        job.extra.push_back("cls");
        for (int i = 1; i <= 30; ++i) job.extra.push_back("echo line " + std::to_string(i));
        job.dump_before = true;
        DosRun run = run_checked(job);
        const DosScreen& before = run.before;
        const DosScreen& after = run.screen;
        ASSERT_EQ(before.rows, 25);
        ASSERT_EQ(after.rows, 25);
        ASSERT_EQ(clean.screen.rows, 25);
        ASSERT_EQ(before.cur_row, 24) << screen_text(before);
        ASSERT_EQ(before.row_text(23), "line 30");
        // The old rows above the cursor, then the clean run's rows from the
        // cursor's row on.
        std::vector<std::vector<DosCell>> joined(before.cells.begin(), before.cells.begin() + before.cur_row);
        for (int r = 0; r <= clean.screen.cur_row; ++r) joined.push_back(clean.screen.cells[size_t(r)]);
        const size_t lost = joined.size() > 25 ? joined.size() - 25 : 0;
        for (int r = 0; r < 25 && lost + size_t(r) < joined.size(); ++r)
            for (int c = 0; c < 80; ++c) {
                const DosCell& want = joined[lost + size_t(r)][size_t(c)];
                const DosCell& got = after.at(r, c);
                const bool old_row = lost + size_t(r) < size_t(before.cur_row);
                ASSERT_TRUE(want.ch == got.ch && (want.attr == got.attr || (want.ch == ' ' && !old_row)))
                    << args << " row " << r << " col " << c << ": expected '" << want.ch << "' in "
                    << int(want.attr) << ", got '" << got.ch << "' in " << int(got.attr) << "\nscreen:\n"
                    << screen_text(after);
            }
        EXPECT_EQ(after.cur_row, std::min(24, before.cur_row + clean.screen.cur_row)) << args;
        EXPECT_EQ(after.cur_col, clean.screen.cur_col) << args;
    }
}

// On a light grey screen (start attribute 70h) plain files, light grey as
// stored, would be grey on grey: they show black on grey; every other
// colour is the stored one on the screen's background.
TEST(DosConsole, TextStaysVisibleOnTheScreensBackground) {
    std::vector<DosFile> files = small_tree;
    files.push_back({"PLAIN.DAT", "p"});
    DosJob job = q_job("/W", files);
    job.clear_attr = 0x70;
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const DosScreen& s = run.screen;
    auto attr_of = [&](const std::string& text) {
        for (int r = 0; r < s.rows; ++r) {
            size_t at = s.row_text(r).find(text);
            if (at != std::string::npos) return int(s.at(r, int(at)).attr);
        }
        return -1;
    };
    EXPECT_EQ(attr_of("plain.dat"), 0x70) << screen_text(s);
    EXPECT_EQ(attr_of("SUB"), 0x76);        // brown directories
    EXPECT_EQ(attr_of("beta.bat"), 0x7C);   // light red BAT
    EXPECT_EQ(attr_of("4 Files"), 0x7F);    // white text
}

}  // namespace
