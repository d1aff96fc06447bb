// The DOS run-time, the DOS bindings and the DOSBox harness: the demo
// program's output, exit code and screen cells, typed-ahead keys,
// redirected input, directory searches on a host mount and on a FAT image,
// and the file calls.
#include <gtest/gtest.h>

#include <cstdio>

#include "dosbox.h"
#include "print_cases.h"

namespace {

using namespace dos_harness;

TEST(DosDemo, OutputExitCodeAndScreen) {
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    job.args = "pear apple /E:42 fig 100%";
    job.env = {{"DEMOVAR", "hello 5%"}};
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.exit_code, 42);
    EXPECT_EQ(run.output,
              "sorted: 100% apple fig pear\r\n"
              "[str][left        ][c][-42][ 5][07][123456789][005][-1234567][     99][%][65535][beef]\r\n"
              "div 1234567890 123 -176366841446\r\n"
              "heap whole, over 50 KB, sum 4950\r\n"
              "DEMOVAR=hello 5%\r\n"
              "stack under 1 KB\r\n"
              "primes 5 sum 28\r\n"
              "drive C\r\n"
              "cursor 0,0 screen 80x25 attr 07\r\n");
    ASSERT_EQ(run.screen.rows, 25);
    ASSERT_EQ(run.screen.cols, 80);
    EXPECT_EQ(run.screen.row_text(0), "DEMO");
    const uint8_t attrs[4] = {0x0C, 0x1F, 0x2E, 0x70};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(run.screen.at(0, c).attr, attrs[c]) << "column " << c;
    EXPECT_EQ(run.screen.at(0, 4).attr, 0x07);
    EXPECT_EQ(run.screen.row_text(1), std::string(80, 'x'));
    EXPECT_EQ(run.screen.at(1, 79).attr, 0x1E);
    EXPECT_EQ(run.screen.row_text(2), "");
    EXPECT_EQ(run.screen.cur_row, 3);
    EXPECT_EQ(run.screen.cur_col, 5);
}

TEST(DosDemo, DefaultExitCodeAndNoEnvironmentVariable) {
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    job.clear_attr = 0x9F;  // blinking white on blue
    job.cursor_row = 10;
    job.cursor_col = 20;
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_NE(run.output.find("sorted:\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("DEMOVAR=(none)\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("attr 1f\r\n"), std::string::npos) << run.output;  // blink bit cleared
    EXPECT_EQ(run.screen.at(2, 0).attr, 0x9F);  // the cleared screen's attribute
    EXPECT_NE(run.output.find("cursor 10,20 "), std::string::npos) << run.output;
}

TEST(DosDemo, ScreenRowsFromTheBios) {
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    for (int rows : {50, 28}) {
        job.rows = rows;
        DosRun run = run_dos(job);
        ASSERT_TRUE(run.completed) << run.log;
        EXPECT_NE(run.output.find("screen 80x" + std::to_string(rows) + " "), std::string::npos)
            << run.output;
        EXPECT_EQ(run.screen.rows, rows);
        EXPECT_EQ(run.screen.row_text(1), std::string(80, 'x'));
    }
}

TEST(DosDemo, FormattedPrintAgreesWithTheHost) {
    std::string expected;
    for (const PrintCase& c : print_cases) {
        char buf[64];
        int n = 0;
        switch (c.kind) {
        case PK_INT: n = std::snprintf(buf, sizeof buf, c.fmt, int(c.num)); break;
        case PK_LONG: n = std::snprintf(buf, sizeof buf, c.fmt, long(c.num)); break;
        case PK_LLONG: n = std::snprintf(buf, sizeof buf, c.fmt, c.num); break;
        case PK_UINT: n = std::snprintf(buf, sizeof buf, c.fmt, unsigned(c.num)); break;
        case PK_STR: n = std::snprintf(buf, sizeof buf, c.fmt, c.str); break;
        case PK_CHAR: n = std::snprintf(buf, sizeof buf, c.fmt, int(c.num)); break;
        }
        expected += std::to_string(n) + " " + buf + "\r\n";
    }
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    job.args = "/PRINT";
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.output, expected);
}

TEST(DosDemo, ScrollUpFillsTheBottomRow) {
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    job.args = "/SCROLL";
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen.row_text(0), "B");
    EXPECT_EQ(run.screen.row_text(23), "Y");
    EXPECT_EQ(run.screen.row_text(24), "");
    EXPECT_EQ(run.screen.at(24, 0).attr, 0x4E);
    EXPECT_EQ(run.screen.at(24, 79).attr, 0x4E);
}

TEST(DosDemo, ExhaustedHeapEndsThroughTheOutOfMemoryHook) {
    DosJob job;
    job.program = dos_exe("DEMO.EXE");
    job.args = "/OOM";
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.output, "Not enough memory.\r\n");
}

TEST(DosKeys, TypedAheadKeysAreReadWithoutEcho) {
    DosJob job;
    job.program = dos_exe("READKEYS.EXE");
    job.args = "3";
    job.keys = {DKEY_ESC, DKEY_CTRL_C, DKEY_DOWN};
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    // Ctrl-C is an ordinary character for function 07h; a cursor key comes
    // as 0 (its scan code would be the next character).
    EXPECT_EQ(run.output, "waiting 1\r\nkey 27\r\nwaiting 1\r\nkey 3\r\nwaiting 1\r\nkey 0\r\n");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen.row_text(0), "");  // nothing echoed

    // The buffer holds 15 keys.
    job.args = "15";
    job.keys.clear();
    for (char c = 'a'; c < 'a' + 15; ++c)
        job.keys.push_back(dkey(c));
    run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_NE(run.output.find("key 97\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.exit_code, 'a' + 14);
}

TEST(DosHarness, RefusesWhatItCannotRun) {
    DosJob job;
    job.program = dos_exe("MISSING.EXE");
    EXPECT_FALSE(run_dos(job).completed);
    job.program = dos_exe("READKEYS.EXE");
    job.keys.assign(16, dkey('a'));
    EXPECT_FALSE(run_dos(job).completed);
}

TEST(DosKeys, RedirectedInputFeedsTheKeyCalls) {
    DosJob job;
    job.program = dos_exe("READKEYS.EXE");
    job.redirect_stdin = true;
    job.stdin_text = "a\x1b";
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.output, "waiting 1\r\nkey 97\r\nwaiting 1\r\nkey 27\r\n");
    EXPECT_EQ(run.exit_code, 27);
}

TEST(DosFiles, SearchOnAHostMount) {
    DosJob job;
    job.program = dos_exe("PROBE.EXE");
    job.args = "FIND C:\\*.* 37";
    job.files = {{"ALPHA.TXT", "12345"}, {"SUB/INNER.DAT", "x"}};
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_NE(run.output.find("ALPHA.TXT    20 5 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("SUB          10 "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("end 18\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("INNER"), std::string::npos) << run.output;

    // The volume label comes only from a search with mask 08h.
    job.label = "TESTVOL";
    job.args = "FIND C:\\*.* 08";
    run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.output.substr(0, 16), "TESTVOL      08 ") << run.output;
    job.args = "FIND C:\\*.* 37";
    run = run_dos(job);
    EXPECT_EQ(run.output.find("TESTVOL"), std::string::npos) << run.output;
}

TEST(DosFiles, SearchOnAFatImageGivesExactAttributes) {
    if (!have_floppy_tools())
        GTEST_SKIP() << "mkfs.fat or mtools not installed";
    std::string dir = detail::make_temp("i");
    std::string image = dir + "/floppy.img";
    ASSERT_TRUE(make_floppy(image, {{"RO.TXT", "abc", false, "+r"},
                                    {"HID.SYS", "", false, "+h +s"},
                                    {"DIR", "", true, ""},
                                    {"DIR/IN.TXT", "12", false, ""}}));
    DosJob job;
    job.program = dos_exe("PROBE.EXE");
    job.floppy = image;
    job.drive = 'A';
    for (const char* args : {"FIND A:\\*.* 37", "FIND A:\\*.* 00", "FIND A:\\NONE.* 37", "FREE 1"}) {
        job.args = args;
        DosRun run = run_dos(job);
        ASSERT_TRUE(run.completed) << run.log;
        std::string o = run.output;
        if (job.args == "FIND A:\\*.* 37") {
            EXPECT_NE(o.find("RO.TXT       21 3 "), std::string::npos) << o;
            EXPECT_NE(o.find("HID.SYS      26 0 "), std::string::npos) << o;
            EXPECT_NE(o.find("DIR          10 0 "), std::string::npos) << o;
            EXPECT_EQ(o.find("IN.TXT"), std::string::npos) << o;
        } else if (job.args == "FIND A:\\*.* 00") {
            EXPECT_NE(o.find("RO.TXT"), std::string::npos) << o;
            EXPECT_EQ(o.find("HID.SYS"), std::string::npos) << o;
            EXPECT_EQ(o.find("DIR "), std::string::npos) << o;
        } else if (job.args == "FIND A:\\NONE.* 37") {
            EXPECT_EQ(o, "end 18\r\n");
        } else {
            // 1.44 MB: 2847 clusters of one 512-byte sector, three of them used.
            EXPECT_EQ(o, "1 2844 2847 1 512\r\n");
        }
    }
    detail::remove_tree(dir);
}

TEST(DosFiles, CurrentDirectoryAndFileCalls) {
    DosJob job;
    job.program = dos_exe("PROBE.EXE");
    job.files = {{"WORK/DEEP/KEEP.TXT", ""}};
    job.cd = "\\WORK\\DEEP";
    job.args = "CWD";
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.output, "C: 1 [WORK\\DEEP]\r\nbad drive 0 [unchanged]\r\n");

    job.args = "FILE NEW.TXT";
    run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.output,
              "create 0\r\nwrite 9\r\nclose 0\r\nread 9 hello dos\r\nrename 0\r\n"
              "open old -2\r\ndelete 0\r\ndelete again 2\r\n");
}

}  // namespace
