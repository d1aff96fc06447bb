// The DOS build of the lister, Q.EXE, run in DOSBox: listings on a host
// mount and on a FAT image, the switches and help texts of the DOS build,
// the path argument's completion and target, paging with typed-ahead or
// redirected keys, teletype output through handle 1, and the memory limit
// of the data segment.
//
// What stands in for real DOS (see dosbox.h): a host mount shows 8.3
// aliases, only the archive and directory attributes, directories of size
// 4096 with "." and ".." even at the root, and a fixed free space; a FAT
// image gives exact attributes, directory sizes 0 and its real free space,
// but DOSBox never finds its volume label, so the label comes from a host
// mount's -label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cases/switch_errors.h"
#include "lister_jobs.h"

namespace {

using namespace dos_harness;

// The box-drawing arrow of the summary lines in code page 437.
const std::string arrow = "\xC4\xC4>";

const std::vector<DosFile> small_tree = {
    {"ALPHA.TXT", "12345"}, {"beta.bat", "x"},  {"SUB/INNER.DAT", "xyz"},
    {"a long name.text", "abcdefgh"}, {"_U", ""}, {"ZED.DOC", ""},
};

// A listing in teletype output, redirected to a file: every "\n" leaves as
// CR LF, so the lister's "\n\r" line ends arrive as CR LF CR; cells give
// the name before the size; 8.3 aliases are shown whole; names order as
// unsigned bytes ('_' after the letters), directories first; the path line
// is the whole target path; the last thing written is " \r".
TEST(DosLister, TeletypeListingOfAHostMount) {
    DosRun run = run_checked(q_job("/T /N", small_tree));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              "\r\n\r"
              " SUB             <dir>  \xB3  beta.bat            1 \r\n\r"
              " alongn~1.tex        8  \xB3  zed.doc             0 \r\n\r"
              " alpha.txt           5  \xB3  _u                  0 \r\n\r"
              "\r\n\r"
              "C:\\*.*\r\n\r"
              "5 Files  " + arrow + "  14 bytes  OR  0.000 Meg        1 Subdirectories\r\n\r"
              " \r");
}

// The same listing on the PC text screen: colours from the factory block
// (BAT light red and DOC cyan in the DOS build), the extension legend, and
// the cursor left at the start of its row after the closing " \r".
TEST(DosLister, ScreenListingColoursAndLegend) {
    DosRun run = run_checked(q_job("/E", small_tree));
    EXPECT_EQ(run.exit_code, 0);
    const DosScreen& s = run.screen;
    int bat_row = -1, doc_row = -1, legend = -1;
    for (int r = 0; r < s.rows; ++r) {
        std::string t = s.row_text(r);
        if (t.find("beta.bat") != std::string::npos) bat_row = r;
        if (t.find("zed.doc") != std::string::npos) doc_row = r;
        if (t.rfind("Extensions:", 0) == 0) legend = r;
    }
    ASSERT_GE(bat_row, 0);
    ASSERT_GE(doc_row, 0);
    ASSERT_GE(legend, 0);
    size_t bat_col = s.row_text(bat_row).find("beta.bat");
    size_t doc_col = s.row_text(doc_row).find("zed.doc");
    EXPECT_EQ(s.at(bat_row, int(bat_col)).attr, 0x0C);
    EXPECT_EQ(s.at(doc_row, int(doc_col)).attr, 0x03);
    EXPECT_EQ(s.row_text(legend), "Extensions: COM EXE BAT DOC TXT ZIP");
    EXPECT_EQ(s.at(legend, 12 + 8).attr, 0x0C);  // BAT
    EXPECT_EQ(s.at(legend, 12 + 12).attr, 0x03);  // DOC
    EXPECT_EQ(s.cur_col, 0);
    EXPECT_EQ(s.row_text(s.cur_row), "");
}

// The start attribute is the cell under the cursor with blink cleared; the
// colours take its background, and the closing " \r" writes its blank in
// it.
TEST(DosLister, StartAttributeFromTheScreen) {
    DosJob job = q_job("", small_tree);
    job.clear_attr = 0x97;  // blinking white on blue
    DosRun run = run_checked(job);
    const DosScreen& s = run.screen;
    int sub_row = -1;
    for (int r = 0; r < s.rows; ++r)
        if (s.row_text(r).find("SUB") != std::string::npos) sub_row = r;
    ASSERT_GE(sub_row, 0);
    EXPECT_EQ(s.at(sub_row, 1).attr, 0x16);  // brown directory on blue
    EXPECT_EQ(s.at(s.cur_row, 0).attr, 0x17);
    EXPECT_EQ(s.at(s.cur_row, 0).ch, ' ');
}

// A FAT image: exact attributes in the long layout, in the DOS field order
// (attributes, mark and name, size, date and time); names in code page 437;
// directories of size 0; the real free space of a 1.44 MB image.
TEST(DosLister, LongLayoutAndFreeSpaceOnAFatImage) {
    if (!have_floppy_tools()) GTEST_SKIP() << "mkfs.fat or mtools not installed";
    std::string dir = detail::make_temp("i");
    std::string image = dir + "/floppy.img";
    // mtools takes the name's UTF-8 from the locale and stores its code
    // page 437 byte (0x90 for E acute) in the short name.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_TRUE(make_floppy(image, {{"RO.TXT", "abc", false, "+r"},
                                    {"HID.SYS", "", false, "+h +s"},
                                    {"DIR", "", true, ""},
                                    {"CAF\u00C9.TXT", "", false, ""}}));
    DosJob job = q_job("/T /L /F /Z");
    job.floppy = image;
    job.drive = 'A';
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const std::string& o = run.output;
    // Attributes, blank, mark, name padded to 12, size, date.
    EXPECT_NE(o.find("\r       DIR                0K "), std::string::npos) << o;
    EXPECT_NE(o.find("\r A  R  RO.TXT              3 "), std::string::npos) << o;
    EXPECT_NE(o.find("\r ASH  *hid.sys             0 "), std::string::npos) << o;
    EXPECT_NE(o.find("\r A     caf\x90.txt            0 "), std::string::npos) << o;
    EXPECT_NE(o.find("A:\\*.*\r\n\r"), std::string::npos) << o;
    EXPECT_NE(o.find("Total Directory Size  " + arrow + "  3 bytes  OR  0.000 Meg\r\n\r"), std::string::npos) << o;
    // 2,845 free of 2,847 clusters of one 512-byte sector (RO.TXT and DIR
    // take one each).
    EXPECT_NE(o.find("A:  " + arrow + "  1.389 Meg free  OUT OF  1.390 Meg\r\r\n"), std::string::npos) << o;
    detail::remove_tree(dir);
}

// The label of the free-space line, through the search with mask 08h for
// "C:*.*" (a host mount with -label; DOSBox reports a fixed free space).
TEST(DosLister, FreeSpaceLineCarriesTheVolumeLabel) {
    DosJob job = q_job("/T /B /F", small_tree);
    job.label = "TESTVOL";
    DosRun run = run_checked(job);
    EXPECT_NE(run.output.find("\r\n\rC:(TESTVOL)  " + arrow + "  "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" Meg free  OUT OF  "), std::string::npos) << run.output;
}

// /Z sums the files below each directory, walking without recursion: a
// tree 30 levels deep would overrun a 4 KB stack with a recursive walk.
// On a FAT image directories and their dot entries add 0, so the sums are
// the file sizes alone.
TEST(DosLister, SumsDirectoriesAtAnyDepth) {
    if (!have_floppy_tools()) GTEST_SKIP() << "mkfs.fat or mtools not installed";
    std::string dir = detail::make_temp("i");
    std::string image = dir + "/floppy.img";
    std::vector<FloppyItem> items = {{"TOP.DAT", std::string(100, 'x'), false, ""},
                                     {"A", "", true, ""},
                                     {"A/ONE.DAT", std::string(3000, 'x'), false, ""},
                                     {"B", "", true, ""}};
    std::string deep = "B";
    for (int i = 0; i < 30; ++i) {
        deep += "/D";
        items.push_back({deep, "", true, ""});
    }
    items.push_back({deep + "/LAST.DAT", std::string(2100, 'x'), false, ""});
    items.push_back({"B/MID.DAT", std::string(1000, 'x'), false, "+h"});
    ASSERT_TRUE(make_floppy(image, items));
    DosJob job = q_job("/T /N /Z");
    job.floppy = image;
    job.drive = 'A';
    job.timeout_s = 120;
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const std::string& o = run.output;
    EXPECT_NE(o.find(" A                  2K "), std::string::npos) << o;  // 3000
    EXPECT_NE(o.find(" B                  3K "), std::string::npos) << o;  // 2100 + 1000
    EXPECT_NE(o.find("Total Directory Size  " + arrow + "  6200 bytes  OR  0.005 Meg"), std::string::npos) << o;
    detail::remove_tree(dir);
}

// DOS cannot search a directory whose path passes its limit (in DOSBox
// about 80 characters), so a /Z sum over a tree 40 levels deep, with a
// 1,000-byte file on each, misses the deepest levels. The sum does not
// pretend to be whole: its cell ends in "+" in place of its closing blank
// (the columns stay), and so do the total's bytes and megabytes; the exit
// code is 0. A shallow tree beside it sums whole, without a "+".
TEST(DosLister, SumsShortOfTheDosPathLimitSaySo) {
    std::vector<DosFile> files = {{"W/F.DAT", std::string(3000, 'x')}};
    std::string dir;
    for (int i = 0; i < 40; ++i) {
        dir += "D/";
        files.push_back({dir + "F.DAT", std::string(1000, 'x')});
    }
    DosRun run = run_checked(q_job("/T /N /Z /B /Z /-G /ON", files));
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> lines;
    for (size_t pos = 0, end; (end = run.output.find("\r\n\r", pos)) != std::string::npos; pos = end + 3)
        lines.push_back(run.output.substr(pos, end - pos));
    ASSERT_EQ(lines.size(), 4u) << run.output;
    // D's cell, then W's: 4,096 bytes of its own and the file.
    ASSERT_EQ(lines[1].size(), 23u + 3 + 23) << lines[1];
    EXPECT_EQ(lines[1].substr(0, 13), " D           ");
    EXPECT_EQ(lines[1].substr(21, 5), "K+ \xB3 ") << lines[1];
    EXPECT_EQ(lines[1].substr(26), " W                  6K ");
    const long d_kb = atol(lines[1].substr(14, 7).c_str());
    EXPECT_GT(d_kb, 4 + 20) << lines[1];  // more than half of the files
    EXPECT_LT(d_kb, 4 + 40 * 1000 / 1024) << lines[1];  // not all of them
    EXPECT_EQ(lines[3].rfind("Total Directory Size  " + arrow + "  ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("+ bytes  OR  0.0"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 5), "+ Meg") << lines[3];
}

// Ordering on a FAT image, whose find order is the order the files were
// made in: insertion-sort passes by name, key and directory grouping, each
// moving an entry only past one it strictly precedes, so that equal keys
// keep the ascending names of the first pass, also in descending order.
TEST(DosLister, OrdersByNameKeyAndGroup) {
    if (!have_floppy_tools()) GTEST_SKIP() << "mkfs.fat or mtools not installed";
    std::string dir = detail::make_temp("i");
    std::string image = dir + "/floppy.img";
    ASSERT_TRUE(make_floppy(image, {{"C.TXT", std::string(30, 'c'), false, ""},
                                    {"A.DOC", std::string(10, 'a'), false, ""},
                                    {"B.TXT", std::string(10, 'b'), false, ""},
                                    {"D", "", true, ""},
                                    {"E", std::string(5, 'e'), false, ""}}));
    struct Case {
        const char* sort;
        const char* order;
    };
    const Case cases[] = {
        // DOSBox's FAT driver gives the name E with a dot, as E. (real DOS:
        // E); its extension is empty all the same.
        {"/OU /-G", "c.txt a.doc b.txt D e."},
        {"/OU", "D c.txt a.doc b.txt e."},
        {"/ON", "D a.doc b.txt c.txt e."},
        {"/O-N", "D e. c.txt b.txt a.doc"},
        {"/OE", "D e. a.doc b.txt c.txt"},
        {"/O-E", "D b.txt c.txt a.doc e."},
        // A size order raises the layout to normal: the sizes show.
        {"/OS", "D               <dir> e.                  5 a.doc              10 b.txt              10 c.txt              30"},
        {"/O-S", "D               <dir> c.txt              30 a.doc              10 b.txt              10 e.                  5"},
    };
    DosJob job = q_job("/T /B");
    job.floppy = image;
    job.drive = 'A';
    for (const Case& c : cases)
        job.extra.push_back(std::string("T:\\Q.EXE /T /B /W /H9 ") + c.sort + " >>T:\\OUT.TXT");
    job.redirect_stdout = false;
    DosRun run = run_checked(job);
    // Each listing: an empty line, then one name a row.
    std::vector<std::string> orders;
    std::string current;
    size_t pos = 0;
    const std::string& o = run.output;
    while (pos < o.size()) {
        size_t end = o.find("\r\n\r", pos);
        if (end == std::string::npos) end = o.size();
        std::string row = o.substr(pos, end - pos);
        pos = end + 3;
        if (row == " \r") {
            orders.push_back(current);
            current.clear();
            if (pos < o.size() && o[pos] == '\r') pos += 3;  // the next listing's empty line
            continue;
        }
        row.erase(row.find_last_not_of(' ') + 1);
        if (row.empty()) continue;
        if (!current.empty()) current += ' ';
        current += row.substr(1);
    }
    ASSERT_EQ(orders.size(), sizeof cases / sizeof cases[0]) << o;
    for (size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i], cases[i].order) << cases[i].sort;
    detail::remove_tree(dir);
}

// Sizes of 2 GB and more: the record's 32-bit size is unsigned, and byte
// totals, /Z sums and the megabyte forms are 64-bit, so that a 3,000,000,000
// byte file is no negative size, sorts by its real size, and a sum past
// 4 GB is whole. Sizes too wide for a cell take the short K form, keeping
// the columns. A host mount holds the sparse files (DOSBox reports their
// sizes through the find record's 32-bit field; its directories count 4096).
TEST(DosLister, SizesOfTwoGigabytesAndMore) {
    std::string dir = detail::make_temp("g");
    detail::make_parents(dir, "SUB/A.DAT");
    detail::write_all(dir + "/SMALL.TXT", "12345");
    const std::pair<const char*, const char*> sparse[] = {
        {"ONE.DAT", "1073741824"}, {"TWO.DAT", "2147483648"}, {"BIG.DAT", "3000000000"},
        {"SUB/A.DAT", "3000000000"}, {"SUB/B.DAT", "3000000000"},
    };
    for (const auto& f : sparse)
        ASSERT_EQ(detail::shell("truncate -s " + std::string(f.second) + " " + detail::quote(dir + "/" + f.first)), 0);
    DosJob job = q_job("/T /N /OS /Z /H9");
    job.c_dir = dir;
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              "\r\n\r"
              " SUB          5859379K \r\n\r"
              " small.txt           5 \r\n\r"
              " one.dat      1048576K \r\n\r"
              " two.dat      2097152K \r\n\r"
              " big.dat      2929687K \r\n\r"
              "\r\n\r"
              "C:\\*.*\r\n\r"
              "4 Files  " + arrow + "  6221225477 bytes  OR  5933.022 Meg        1 Subdirectories\r\n\r"
              "Total Directory Size  " + arrow + "  12221229573 bytes  OR  11655.072 Meg\r\n\r"
              " \r");
    // Descending, the largest first; a row of the detail layout stays
    // within 80 columns.
    job.args = "/T /D /O-S /-G /B /H9";
    run = run_checked(job);
    std::vector<std::string> rows;
    for (size_t pos = 0, end; (end = run.output.find("\r\n\r", pos)) != std::string::npos; pos = end + 3)
        if (end > pos) rows.push_back(run.output.substr(pos, end - pos));
    ASSERT_EQ(rows.size(), 5u) << run.output;
    EXPECT_EQ(rows[0].substr(0, 23), " big.dat      2929687K ");
    EXPECT_EQ(rows[3].substr(0, 23), " SUB             <dir> ");  // 4096 bytes
    EXPECT_EQ(rows[4].substr(0, 23), " small.txt           5 ");
    for (const std::string& r : rows) EXPECT_LE(r.size(), 80u) << r;
    detail::remove_tree(dir);
}

// The path argument: completion with "*.*" and ".*", the whole target path
// normalised as one string, and a ".." directly below the root left in
// place (no "Invalid directory"). One DOSBox run lists every case.
TEST(DosLister, CompletesAndNormalisesTheTarget) {
    struct Case {
        const char* word;
        const char* path;
    };
    const Case cases[] = {
        {"", "C:\\WORK\\*.*"},
        {"SUB", "C:\\WORK\\SUB\\*.*"},
        {"sub\\", "C:\\WORK\\SUB\\*.*"},
        {"README", "C:\\WORK\\README.*"},       // a found file is no mask of its own
        {"NOTES", "C:\\WORK\\NOTES.*"},
        {"A*", "C:\\WORK\\A*.*"},
        {"\\WORK\\*.TXT", "C:\\WORK\\*.TXT"},
        {".TXT", "C:\\WORK\\*.TXT"},
        {"C:", "C:\\WORK\\*.*"},
        {"C:\\", "C:\\*.*"},
        {"SUB\\..\\.\\SUB", "C:\\WORK\\SUB\\*.*"},
        {"..", "C:\\*.*"},
        {"..\\..", "C:\\..\\*.*"},
        {"\\..\\WORK\\..\\..\\X*", "C:\\..\\..\\X*.*"},
    };
    DosJob job = q_job("/T /B /P");
    job.files = {{"WORK/README", "r"}, {"WORK/SUB/IN.TXT", "i"}};
    job.cd = "\\WORK";
    for (const Case& c : cases)
        job.extra.push_back("T:\\Q.EXE /T /B /P " + std::string(c.word) + " >>T:\\OUT.TXT");
    job.redirect_stdout = false;
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> paths;
    const std::string& o = run.output;
    for (size_t pos = 0; (pos = o.find("\r\n\rC:\\", pos)) != std::string::npos;) {
        size_t end = o.find("\r\n", pos + 3);
        paths.push_back(o.substr(pos + 3, end - pos - 3));
        pos = end;
    }
    ASSERT_EQ(paths.size(), sizeof cases / sizeof cases[0]) << o;
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], cases[i].path) << cases[i].word;
    EXPECT_EQ(o.find("Invalid directory"), std::string::npos);
}

// The DOS build has no recursive search: /S is an improper switch (exit
// code 11), on the command line as in the environment variable. Under /T
// the error line goes to standard error (handle 2), which DOS keeps on the
// console whatever standard output is redirected to: the screen shows it,
// followed by its closing " \r", and the redirected output stays empty.
TEST(DosLister, SIsAnImproperSwitch) {
    const std::string message = "You used an improper switch.  Use /? for help.";
    DosJob job = q_job("/T /S", small_tree);
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 11);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.screen.row_text(1), message);
    EXPECT_EQ(run.screen.cur_row, 2);
    EXPECT_EQ(run.screen.cur_col, 0);
    job = q_job("", small_tree);
    job.env = {{"Q", "/T /-S"}};
    run = run_checked(job);
    EXPECT_EQ(run.exit_code, 11);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.screen.row_text(1), message);
    run = run_checked(q_job("/S", small_tree));
    EXPECT_EQ(run.exit_code, 11);
    EXPECT_EQ(run.screen.row_text(1), message);
}

// The switch errors every build gives alike: the code, and the message on
// the line below the cursor's.
TEST(DosLister, SwitchErrorsEndWithTheirCodeAndMessage) {
    for (const SwitchError& c : lister_switch_errors) {
        DosRun run = run_checked(q_job(c.args, small_tree));
        EXPECT_EQ(run.exit_code, c.code) << c.args;
        EXPECT_EQ(run.screen.row_text(1), switch_error_message(c)) << c.args;
    }
}

// The help screen of the DOS build: its banner, usage and description
// texts, and the current-switches line, which never has /S; written to the
// screen whatever /T says. The closing " \r" goes through con_print: onto
// the screen (the cursor back at the left edge of the row below), or with
// /T to standard output (the cursor stays behind the line's last blank).
TEST(DosLister, HelpScreenTexts) {
    struct Case {
        const char* args;
        const char* switches;
        const char* output;
        int cursor_col;
    };
    const Case cases[] = {
        {"/?", "/N /JA /ON /P /I /H4 /G", "", 0},
        {"/W /OD /Z /T /?", "/D /JA /Z /OD /P /I /H4 /G /T", " \r", 64},
        {"/B /?", "/N /JA /ON /H1 /G", "", 0},
    };
    for (const Case& c : cases) {
        DosRun run = run_checked(q_job(c.args));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, c.output) << c.args;
        const DosScreen& s = run.screen;
        EXPECT_EQ(s.row_text(0), "DOS file lister  -  version 1.33");
        EXPECT_EQ(s.row_text(1), "Q.EXE [path][mask] [/W|/N|/D|/L] [/J[F|D|A]] [/O[-]<N|S|E|D|U>]");
        EXPECT_EQ(s.row_text(2), "   [/B] [/[-]Z] [/[-]T] [/[-]F] [/[-]E] [/[-]P] [/[-]I] [/[-]G]");
        EXPECT_EQ(s.row_text(10), "  /G  Groups directories together          /Z  Sums sizes of directories");
        EXPECT_EQ(s.row_text(11), " /H%  Set minimum column height to %");
        EXPECT_EQ(s.row_text(19), "To set default switches: 'SET Q=(command line arguments)'");
        EXPECT_EQ(s.row_text(20), std::string("Current switches (except /A, /C): ") + c.switches) << c.args;
        EXPECT_EQ(s.cur_row, 21);
        EXPECT_EQ(s.cur_col, c.cursor_col) << c.args;
    }
}

// On a 40-column screen (mode 1) the help's lines wrap and it does not fit:
// it pauses as a listing does, after a page of the screen's rows less two
// (23 here), on the row below it. Esc ends it there: the pause line
// blanked, the cursor at its start, nothing more, exit code 0. Enter goes
// on to the end, the switches line last.
TEST(DosLister, HelpPausesWhereItDoesNotFit) {
    DosJob job = q_job("/?");
    job.video_mode = 1;
    job.keys = {DKEY_ESC};
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const DosScreen& s = run.screen;
    ASSERT_EQ(s.cols, 40);
    const std::string all = screen_text(s);
    EXPECT_EQ(s.row_text(0), "DOS file lister  -  version 1.33") << all;
    EXPECT_EQ(s.row_text(1), "Q.EXE [path][mask] [/W|/N|/D|/L] [/J[F|D") << all;
    EXPECT_EQ(s.row_text(22), "es (% = D), or all (% = A)") << all;
    EXPECT_EQ(s.row_text(23), "") << all;
    EXPECT_EQ(s.cur_row, 23);
    EXPECT_EQ(s.cur_col, 0);
    EXPECT_EQ(all.find("/O%"), std::string::npos) << all;

    job.keys = {DKEY_ENTER};
    run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    const std::string rest = screen_text(run.screen);
    EXPECT_NE(rest.find("Current switches (except /A, /C): /N /JA\n /ON /P /I /H4 /G"), std::string::npos) << rest;
    EXPECT_EQ(rest.find('\x19'), std::string::npos) << rest;
    EXPECT_EQ(run.screen.cur_col, 0);
}

// A renamed program reads the variable of its own name and shows its name
// in the help.
TEST(DosLister, RenamedProgramUsesItsOwnName) {
    std::string dir = detail::make_temp("r");
    detail::write_all(dir + "/LS.EXE", detail::read_all(dos_exe("Q.EXE")));
    DosJob job = q_job("/?");
    job.program = dir + "/LS.EXE";
    job.env = {{"LS", "/W /OE"}, {"Q", "/L"}};
    DosRun run = run_checked(job);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.screen.row_text(1).substr(0, 20), "LS.EXE [path][mask] ");
    EXPECT_EQ(run.screen.row_text(19), "To set default switches: 'SET LS=(command line arguments)'");
    EXPECT_EQ(run.screen.row_text(20), "Current switches (except /A, /C): /W /JA /OE /P /I /H4 /G");
    detail::remove_tree(dir);
}

// Paging: the page is the BIOS row count less three; at a pause, keys come
// from the keyboard (typed ahead through the BIOS buffer) or from redirected
// standard input; Esc or Ctrl-C ends the one listing without the summary,
// with exit code 0.
TEST(DosLister, PagingWithKeys) {
    const std::vector<DosFile> files = numbered_files(60, "F%02d.DAT");
    struct Case {
        int rows;
        std::vector<uint16_t> keys;
        std::string stdin_text;
        bool summary;
        int last_shown;  // the highest file number on the screen
    };
    const Case cases[] = {
        {25, {DKEY_ESC}, "", false, 21},
        {25, {DKEY_CTRL_C}, "", false, 21},
        {50, {DKEY_ESC}, "", false, 46},
        {50, {DKEY_ENTER}, "", true, 59},
        {25, {}, "\x1b", false, 21},
        // Keys waiting after the one that ends a pause are dropped; from a
        // file, its end stops that (DOSBox's 0Bh would report a key for ever).
        {25, {}, "\r\r", true, 59},
    };
    for (const Case& c : cases) {
        DosJob job = q_job("/L", files);
        job.rows = c.rows;
        job.keys = c.keys;
        if (!c.stdin_text.empty()) {
            job.redirect_stdin = true;
            job.stdin_text = c.stdin_text;
        }
        DosRun run = run_checked(job);
        EXPECT_EQ(run.exit_code, 0);
        const std::string all = screen_text(run.screen);
        char last[24], next[24];
        snprintf(last, sizeof last, "f%02d.dat", c.last_shown);
        snprintf(next, sizeof next, "f%02d.dat", c.last_shown + 1);
        EXPECT_NE(all.find(last), std::string::npos) << c.rows << "\n" << all;
        EXPECT_EQ(all.find(next), std::string::npos) << c.rows << "\n" << all;
        EXPECT_EQ(all.find("60 Files") != std::string::npos, c.summary) << all;
        EXPECT_EQ(run.screen.cur_col, 0);
    }
}

// A 40-column screen (video mode 1): the listing takes the columns that fit
// in a row narrower than the screen, so no row wraps and the first page
// keeps its top; the long layout, 47 columns wide, wraps each row onto two
// lines and a page holds as many rows as its lines allow. Esc at the first
// pause ends the run with the page as it was shown. The screen starts from
// the cursor at the top left, as the test clears it.
TEST(DosLister, FortyColumnScreen) {
    std::vector<DosFile> files;
    for (int i = 0; i < 5; ++i) files.push_back({"DIR0" + std::to_string(i) + "/IN.TXT", ""});
    for (int i = 0; i < 55; ++i) {
        char name[24];
        snprintf(name, sizeof name, "F%02d.DAT", i);
        files.push_back({name, ""});
    }
    // The name of entry i of the listing: the directories first.
    auto shown = [](int i) {
        char name[24];
        if (i < 5)
            snprintf(name, sizeof name, "DIR%02d", i);
        else
            snprintf(name, sizeof name, "f%02d.dat", i - 5);
        return std::string(name);
    };
    struct Case {
        const char* args;
        int columns;      // cells on each row of the first page
        int row_lines;    // screen lines of one row
    } cases[] = {
        {"/W", 2, 1},  // two of 13 and a separator: 29 columns
        {"/N", 1, 1},  // one of 23 (two would take 49)
        {"/D", 1, 1},  // one of 38
        {"/L", 1, 2},  // 47 columns wrap onto two lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        DosJob job = q_job(c.args, files);
        job.video_mode = 1;
        job.keys = {DKEY_ESC};
        DosRun run = run_checked(job);
        EXPECT_EQ(run.exit_code, 0);
        const DosScreen& s = run.screen;
        ASSERT_EQ(s.cols, 40);
        ASSERT_EQ(s.rows, 25);
        std::string all;
        for (int r = 0; r < s.rows; ++r) all += s.row_text(r) + "\n";
        // 22 lines of entries below the opening line, then the arrow line
        // (blanked by the Esc) with the cursor on it.
        const int rows = 22 / c.row_lines;
        EXPECT_EQ(s.row_text(0), "") << all;
        for (int row = 0; row < rows; ++row) {
            const int line = 1 + row * c.row_lines;
            for (int col = 0; col < c.columns; ++col) {
                const std::string name = shown(col * rows + row);
                EXPECT_NE(s.row_text(line).find(name), std::string::npos) << name << "\n" << all;
            }
            if (c.columns > 1) {
                EXPECT_EQ(s.at(line, 14).ch, 0xB3) << line << "\n" << all;
            }
        }
        EXPECT_EQ(all.find(shown(rows * c.columns)), std::string::npos) << all;
        EXPECT_EQ(s.row_text(23), "") << all;
        EXPECT_EQ(s.cur_row, 23);
        EXPECT_EQ(s.cur_col, 0);
    }
}

// A directory with more entries than the data segment can hold ends with
// the memory message and exit code 5 before anything of it is shown: past
// what the heap holds (records, references and room for the listing's own
// lines: README gives this figure), and past the 1,489 records that one
// 64 KB block holds. Under /T the message goes to standard error, onto the
// screen, and a listing that begins is whole: the output buffer does not
// grow once the table is there. The environment is read where DOS keeps
// it, so 400 bytes more of it take nothing from the heap. A host mount stands in for a large DOS
// directory.
TEST(DosLister, TooManyEntriesForTheDataSegment) {
    const std::string message = "There is not enough memory to load up all of the directory's information.";
    const int heap_entries = 1102;
    struct Case {
        int entries;
        int env_bytes;  // of one more variable
        bool listed;
    } cases[] = {
        {heap_entries, 0, true},
        {heap_entries + 1, 0, false},
        {heap_entries, 400, true},
        {heap_entries + 1, 400, false},
        {1500, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.env_bytes) + " bytes");
        DosJob job = q_job("/T /B /I", numbered_files(c.entries, "F%04d.DAT"));
        if (c.env_bytes > 0) job.env = {{"PAD", std::string(size_t(c.env_bytes), 'x')}};
        job.after = {"set >T:\\NOTES.TXT"};
        job.timeout_s = 120;
        DosRun run = run_checked(job);
        EXPECT_EQ(run.notes.find("PAD=") != std::string::npos, c.env_bytes > 0) << run.notes;
        if (c.listed) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_NE(run.output.find("\r" + std::to_string(c.entries) + " Files  " + arrow), std::string::npos);
        } else {
            EXPECT_EQ(run.exit_code, 5);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.screen.row_text(1), message);
        }
    }
}

}  // namespace
