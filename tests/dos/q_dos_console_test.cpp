// Q.EXE on the PC screen as a DOS user finds it: output that begins at the
// cursor earlier commands left, screens in graphics modes, colours on a
// light background, and Ctrl-Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister_jobs.h"

namespace {

using namespace dos_harness;

const std::vector<DosFile> small_tree = {
    {"ALPHA.TXT", "12345"}, {"beta.bat", "x"}, {"SUB/INNER.DAT", "xyz"}, {"ZED.DOC", ""},
};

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

// Colours on a coloured screen: where the screen's background would leave
// a colour less than 1.5:1 from it by the VGA palette (light grey files on
// cyan, 1.2:1), it shows black or white instead, whichever reads better;
// every colour that reads is the stored one on the screen's background.
TEST(DosConsole, TextStaysReadableOnTheScreensBackground) {
    std::vector<DosFile> files = small_tree;
    files.push_back({"PLAIN.DAT", "p"});
    files.push_back({"PACK.ZIP", "z"});
    struct Case {
        int screen;
        int plain, dir, bat, doc, zip, text;
    } cases[] = {
        {0x37, 0x30, 0x36, 0x30, 0x30, 0x30, 0x3F},  // cyan
        {0x27, 0x20, 0x26, 0x20, 0x20, 0x20, 0x2F},  // green
        {0x70, 0x70, 0x76, 0x70, 0x70, 0x70, 0x7F},  // light grey
        {0x17, 0x17, 0x16, 0x1C, 0x13, 0x12, 0x1F},  // blue: all read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        DosJob job = q_job("/W", files);
        job.clear_attr = c.screen;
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
        EXPECT_EQ(attr_of("plain.dat"), c.plain) << screen_text(s);
        EXPECT_EQ(attr_of("SUB"), c.dir);
        EXPECT_EQ(attr_of("beta.bat"), c.bat);
        EXPECT_EQ(attr_of("zed.doc"), c.doc);
        EXPECT_EQ(attr_of("pack.zip"), c.zip);
        EXPECT_EQ(attr_of("5 Files"), c.text);
    }
}

// Ctrl-Break. No key can be pressed in DOSBox during a test, so BREAKER,
// resident, stands in for the keyboard: just before the lister's n-th call
// of one DOS function it does what the BIOS does on Ctrl-Break (the break
// flag at 0040:0071, the keyboard buffer emptied, the key word 0000, int
// 1Bh) and stores the keys typed after it, or what DOS's break check does
// on a Ctrl-C (int 23h). DOSBox's own DOS then gives the key word 0000 to
// function 07h as a 0 with nothing after it.
//
// At a pause (the first key read, function 07h) the break ends the run as
// Esc does: the first page stays, the pause line is blanked, no summary,
// exit code 0, and the keys typed after it are left for the next program,
// none taken as the rest of an extended key; the vectors of int 1Bh and
// 23h are as they were before the run.
TEST(DosConsole, CtrlBreakAtAPauseEndsTheRun) {
    DosJob job = q_job("/L", numbered_files(60, "F%02d.DAT"));
    job.clear_attr = 0x17;
    job.extra = {"T:\\PROBE.EXE VECTORS >T:\\NOTES.TXT", "T:\\BREAKER.EXE 07 1 0078 011B"};
    job.after = {"T:\\PROBE.EXE VECTORS >>T:\\NOTES.TXT", "T:\\KEYS.EXE 0079 0079 0079",
                 "T:\\READKEYS.EXE 3 >>T:\\NOTES.TXT"};
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const std::string all = screen_text(run.screen);
    EXPECT_NE(all.find("f21.dat"), std::string::npos) << all;
    EXPECT_EQ(all.find("f22.dat"), std::string::npos) << all;
    EXPECT_EQ(all.find("60 Files"), std::string::npos) << all;
    EXPECT_EQ(run.screen.cur_col, 0);
    EXPECT_EQ(run.screen.row_text(run.screen.cur_row), "");
    EXPECT_EQ(run.screen.at(run.screen.cur_row, 0).attr, 0x17);  // the start attribute
    const std::string& n = run.notes;
    const size_t keys = n.find("waiting");
    ASSERT_NE(keys, std::string::npos) << n;
    const std::string vectors = n.substr(0, keys);
    EXPECT_EQ(vectors.substr(0, vectors.size() / 2), vectors.substr(vectors.size() / 2)) << n;
    EXPECT_EQ(n.substr(keys), "waiting 1\r\nkey 120\r\nwaiting 1\r\nkey 27\r\nwaiting 1\r\nkey 121\r\n");
}

// A break while the lister fills and orders the entries (here just before
// the last search call of the filling pass, on a FAT image, whose find
// order is exact: three matches, that is one search call after the first
// of each pass, and in the counting pass one more that finds none) ends
// the run before anything of the listing is shown, exit code 0. So does
// DOS's break check during teletype output (its second write): the listing
// stops after the row being written, without the summary, and ends with
// " \r".
TEST(DosConsole, BreakWhileBusyEndsTheRun) {
    if (!have_floppy_tools()) GTEST_SKIP() << "mkfs.fat or mtools not installed";
    std::string dir = detail::make_temp("i");
    std::string image = dir + "/floppy.img";
    ASSERT_TRUE(make_floppy(image, {{"C.TXT", "c", false, ""}, {"A.TXT", "a", false, ""}, {"B.TXT", "b", false, ""}}));
    DosJob job = q_job("/W");
    job.floppy = image;
    job.drive = 'A';
    job.extra = {"T:\\BREAKER.EXE 4F 5"};
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const std::string all = screen_text(run.screen);
    EXPECT_EQ(all.find(".txt"), std::string::npos) << all;
    EXPECT_EQ(run.screen.cur_row, 0);
    EXPECT_EQ(run.screen.cur_col, 0);
    detail::remove_tree(dir);

    job = q_job("/T /N /H9", numbered_files(200, "F%03d.DAT"));
    job.extra = {"T:\\BREAKER.EXE 40 2 D"};
    run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const std::string& o = run.output;
    EXPECT_NE(o.find("f000.dat"), std::string::npos) << o;
    EXPECT_EQ(o.find("f066.dat"), std::string::npos) << o;  // the last row
    EXPECT_EQ(o.find("Files"), std::string::npos) << o;
    ASSERT_GE(o.size(), 5u);
    EXPECT_EQ(o.substr(o.size() - 5), "\r\n\r \r") << o;
}

// Every way the lister ends gives the vectors of int 1Bh and 23h back: the
// end of a listing, an error line, the help, the memory message.
TEST(DosConsole, EveryExitGivesTheVectorsBack) {
    std::vector<DosFile> files = numbered_files(1500, "BIG/F%04d.DAT");
    files.insert(files.end(), small_tree.begin(), small_tree.end());
    DosJob job = q_job("/T BIG", files);
    job.timeout_s = 120;
    job.extra = {"T:\\PROBE.EXE VECTORS >T:\\NOTES.TXT"};
    for (const char* args : {"/W", "/X", "/?", "/T /X"})
        job.extra.push_back(std::string("T:\\Q.EXE ") + args + " >NUL");
    for (size_t i = 0; i < 4; ++i) job.extra.insert(job.extra.begin() + 2 + 2 * long(i), "T:\\PROBE.EXE VECTORS >>T:\\NOTES.TXT");
    job.after = {"T:\\PROBE.EXE VECTORS >>T:\\NOTES.TXT"};
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 5);
    const std::string first = run.notes.substr(0, run.notes.find('\n', run.notes.find('\n') + 1) + 1);
    ASSERT_EQ(first.rfind("1b ", 0), 0u) << run.notes;
    std::string all;
    for (int i = 0; i < 6; ++i) all += first;
    EXPECT_EQ(run.notes, all);
}

// Rows and columns come from the BIOS in every mode an EGA or later sets:
// the S3's VESA text mode 54h (132 x 43) and VGA's graphics mode 12h (80 x
// 30) page the listing over all their rows, as text mode 3 with 50 rows
// does (PagingWithKeys): the opening line, a page of the rows less three,
// and the pause line, which Esc blanks and leaves the cursor on.
TEST(DosConsole, EveryModeTakesTheBiosRows) {
    struct Case {
        int mode, cols, rows;
    } cases[] = {{0x54, 132, 43}, {0x12, 80, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DosJob job = q_job("/L", numbered_files(60, "F%02d.DAT"));
        job.video_mode = c.mode;
        job.keys = {DKEY_ESC};
        DosRun run = run_checked(job);
        EXPECT_EQ(run.exit_code, 0);
        const DosScreen& s = run.screen;
        ASSERT_EQ(s.cols, c.cols);
        ASSERT_EQ(s.rows, c.rows);
        const std::string all = screen_text(s);
        EXPECT_EQ(s.row_text(0), "") << all;
        for (int i = 0; i < c.rows - 3; ++i) {
            char name[24];
            snprintf(name, sizeof name, "f%02d.dat", i);
            EXPECT_NE(s.row_text(1 + i).find(name), std::string::npos) << name << "\n" << all;
        }
        char next[24];
        snprintf(next, sizeof next, "f%02d.dat", c.rows - 3);
        EXPECT_EQ(all.find(next), std::string::npos) << all;
        EXPECT_EQ(s.cur_row, c.rows - 2);
        EXPECT_EQ(s.cur_col, 0);
        EXPECT_EQ(s.row_text(c.rows - 2), "") << all;
    }
}

// In a mode that is not a text mode (CGA's 320 x 200 in four colours,
// VGA's 320 x 200 in 256) video memory holds pixels: the listing goes
// through the BIOS, and the characters read back from the pixels are the
// listing's, on the 40 columns that the BIOS gives these modes.
TEST(DosConsole, GraphicsModesWriteThroughTheBios) {
    const std::vector<DosFile> files = {{"ALPHA.TXT", "12345"}, {"SUB/INNER.DAT", "xyz"}};
    for (int mode : {0x04, 0x13}) {
        DosJob job = q_job("/W /B", files);
        job.video_mode = mode;
        DosRun run = run_checked(job);
        EXPECT_EQ(run.exit_code, 0);
        const DosScreen& s = run.screen;
        ASSERT_EQ(s.cols, 40) << mode;
        EXPECT_EQ(s.row_text(0), "") << mode << "\n" << screen_text(s);
        EXPECT_EQ(s.row_text(1), " SUB          \xB3  alpha.txt") << mode << "\n" << screen_text(s);
        EXPECT_EQ(s.row_text(2), "") << mode << "\n" << screen_text(s);
        EXPECT_EQ(s.cur_row, 2) << mode;
        EXPECT_EQ(s.cur_col, 0) << mode;
    }
}

}  // namespace
