// The DOS build of the editor, Q_EDIT.EXE, run in DOSBox on copies of the
// DOS build of the lister: its usage text, the switches it writes and what
// the lister then does with them, its factory values, its file limits and
// its refusals.
//
// What stands in for real DOS (see dosbox.h): a host mount has no
// read-only attribute, so the read-only file lies on a FAT image; there
// DOSBox would delete a read-only file without error, which the editor's
// own check of the attribute refuses first. An unwritable standard output
// (status 255) cannot be made in DOSBox: writes to a full image do not
// fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../cases/switch_errors.h"
#include "dosbox.h"

namespace {

using namespace dos_harness;

const std::string q_exe = detail::read_all(dos_exe("Q.EXE"));

// The 100 bytes behind the marker of a lister file ("" without a marker).
std::string payload(const std::string& file) {
    size_t at = file.find("MaRkEr");
    return at == std::string::npos || at + 107 > file.size() ? "" : file.substr(at + 7, 100);
}

// Runs Q_EDIT.EXE with args on drive C: (the host directory dir).
DosRun edit(const std::string& dir, const std::string& args) {
    DosJob job;
    job.program = dos_exe("Q_EDIT.EXE");
    job.c_dir = dir;
    job.args = args;
    DosRun run = run_dos(job);
    EXPECT_TRUE(run.completed) << run.log;
    return run;
}

// A directory holding a copy of Q.EXE and two more entries to list.
std::string lister_dir() {
    std::string dir = detail::make_temp("e");
    detail::write_all(dir + "/Q.EXE", q_exe);
    detail::make_parents(dir, "SUB/INNER.DAT");
    detail::write_all(dir + "/SUB/INNER.DAT", "xyz");
    detail::write_all(dir + "/ALPHA.TXT", "12345");
    return dir;
}

TEST(DosEditor, UsageTextWithoutVersion) {
    std::string dir = detail::make_temp("e");
    for (const char* args : {"", "C:\\Q.EXE"}) {
        DosRun run = edit(dir, args);
        EXPECT_EQ(run.exit_code, 10) << args;
        EXPECT_EQ(run.output.rfind("   This program changes the default options of Q.EXE", 0), 0u) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - 59),
                  "\r\n   Please report problems on the project's bug tracker.\r\n");
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 12);
    }
    detail::remove_tree(dir);
}

// What the editor writes, the lister built for DOS then starts from: /W
// gives the wide layout; /S sets recurse, which Q ignores (no walk, no /S
// in the current switches), and min_height 1, which it uses; /T teletype.
// The new image replaces the old one whole: no temporary is left beside it.
// Q.EXE stays below 48 KB, well within what the editor loads.
TEST(DosEditor, TheListerStartsFromTheWrittenSwitches) {
    EXPECT_LT(q_exe.size(), 48u * 1024);
    struct Case {
        const char* switches;
        const char* q_args;
        bool screen;         // what to look at: the screen, else standard output
        std::string expect;  // a row of the screen, or the whole output
    };
    const Case cases[] = {
        {"/W", "", true, " SUB"},  // a wide cell alone: no size
        {"/S /T", "/?", true, "Current switches (except /A, /C): /N /JA /ON /P /I /H1 /G /T"},
        {"/S /T /B", "", false,
         "\r\n\r SUB             <dir>  \xB3  alpha.txt           5  \xB3  q.exe        " +
             std::string(8 - std::to_string(q_exe.size()).size(), ' ') + std::to_string(q_exe.size()) +
             " \r\n\r \r"},  // height 1: three columns
    };
    for (const Case& c : cases) {
        std::string dir = lister_dir();
        DosRun run = edit(dir, std::string("C:\\Q.EXE ") + c.switches);
        EXPECT_EQ(run.exit_code, 0) << c.switches << run.output;
        EXPECT_EQ(run.output, "");
        std::vector<std::string> names;
        std::string listing = detail::read_all(dir + "/Q.EXE");
        EXPECT_EQ(listing.size(), q_exe.size());
        EXPECT_NE(payload(listing), payload(q_exe));
        EXPECT_EQ(detail::shell("test $(ls " + detail::quote(dir) + " | wc -l) -eq 3"), 0) << "a temporary was left";

        DosJob job;
        job.program = dir + "/Q.EXE";
        job.c_dir = dir;
        job.args = c.q_args;
        run = run_dos(job);
        ASSERT_TRUE(run.completed) << run.log;
        EXPECT_EQ(run.exit_code, 0);
        if (c.screen) {
            bool found = false;
            for (int r = 0; r < run.screen.rows; ++r) found = found || run.screen.row_text(r) == c.expect;
            EXPECT_TRUE(found) << c.switches << ": no row " << c.expect;
        } else {
            EXPECT_EQ(run.output, c.expect) << c.switches;
        }
        detail::remove_tree(dir);
    }
}

// The new image is written to a file that DOS makes only under a name no
// file has (function 5Bh): files of the user's named like the editor's
// temporary stay as they were, and a lister file of such a name is edited
// in place of being overwritten by its own new image.
TEST(DosEditor, NeverTouchesTheUsersOtherFiles) {
    const std::string mine = "the user's 19 bytes";
    struct Case {
        const char* edited;                 // the lister file's name
        std::vector<std::string> others;    // files of the user's beside it
    };
    const Case cases[] = {
        {"Q.EXE", {"Q_EDIT.$$$"}},
        {"Q.EXE", {"Q_EDIT.$$$", "Q_EDIT.$00", "Q_EDIT.$01"}},
        {"Q_EDIT.$$$", {}},
    };
    for (const Case& c : cases) {
        std::string dir = detail::make_temp("e");
        detail::write_all(dir + "/" + c.edited, q_exe);
        for (const std::string& o : c.others) detail::write_all(dir + "/" + o, mine);
        DosRun run = edit(dir, std::string("C:\\") + c.edited + " /W");
        EXPECT_EQ(run.exit_code, 0) << c.edited << run.output;
        std::string edited = detail::read_all(dir + "/" + c.edited);
        EXPECT_EQ(edited.size(), q_exe.size()) << c.edited;
        EXPECT_NE(payload(edited), payload(q_exe)) << c.edited;
        for (const std::string& o : c.others) EXPECT_EQ(detail::read_all(dir + "/" + o), mine) << o;
        EXPECT_EQ(detail::shell("test $(ls -A " + detail::quote(dir) + " | wc -l) -eq " +
                                std::to_string(c.others.size() + 1)), 0)
            << "a temporary was left beside " << c.edited;
        detail::remove_tree(dir);
    }
}

// A disk that holds Q.EXE with 8 KB to spare (a tmpfs of 48 KB for a Q.EXE
// of 40 KB): DOSBox takes the new image's writes and its close as done and
// keeps 8 KB of it. The new file is read back before the old one goes,
// found short, and removed: "I can't write to the file.", status 10, Q.EXE
// whole and alone on the disk. With room for both, the same edit goes
// through.
TEST(DosEditor, FullDiskKeepsTheOldFile) {
    if (!have_small_disk()) GTEST_SKIP() << "no tmpfs can be mounted in a namespace of the run's own";
    const int full_kb = int((q_exe.size() + 4095) / 4096) * 4 + 8;
    for (int kb : {full_kb, 2 * full_kb}) {
        std::string dir = detail::make_temp("e");
        detail::write_all(dir + "/Q.EXE", q_exe);
        DosJob job;
        job.program = dos_exe("Q_EDIT.EXE");
        job.c_dir = dir;
        job.disk_kb = kb;
        job.args = "C:\\Q.EXE /W";
        DosRun run = run_dos(job);
        ASSERT_TRUE(run.completed) << run.log;
        const std::string file = detail::read_all(dir + "/Q.EXE");
        if (kb == full_kb) {
            EXPECT_EQ(run.exit_code, 10);
            EXPECT_EQ(run.output, "I can't write to the file.\r\n");
            EXPECT_TRUE(file == q_exe) << "Q.EXE changed: " << file.size() << " bytes";
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.output;
            EXPECT_EQ(file.size(), q_exe.size());
            EXPECT_NE(payload(file), payload(q_exe));
        }
        EXPECT_EQ(detail::shell("test \"$(ls -A " + detail::quote(dir) + ")\" = Q.EXE"), 0)
            << kb << " KB: a temporary was left";
        detail::remove_tree(dir);
    }
}

// DEFAULT writes the DOS build's factory values (BAT and DOC in extension
// slots 3 and 4): a lister file changed by switches becomes byte for byte
// the file as built.
TEST(DosEditor, DefaultRestoresTheDosFactoryValues) {
    std::string dir = lister_dir();
    DosRun run = edit(dir, "C:\\Q.EXE /W /Z /OD /C AB XYZ /A1,2,3");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    ASSERT_NE(detail::read_all(dir + "/Q.EXE"), q_exe);
    run = edit(dir, "C:\\Q.EXE default /N");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::string file = detail::read_all(dir + "/Q.EXE");
    EXPECT_EQ(file, q_exe);
    EXPECT_EQ(payload(file).substr(8, 8), std::string("BAT\0DOC\0", 8));
    detail::remove_tree(dir);
}

// Switch errors: the lister's messages as "\n\r%s\n\r" through the DOS
// text stream (CR LF CR on each side), the statuses of the switch
// handling, and the file unchanged.
TEST(DosEditor, SwitchErrorsLeaveTheFileUnchanged) {
    std::string dir = lister_dir();
    for (const SwitchError& c : editor_switch_errors) {
        DosRun run = edit(dir, std::string("C:\\Q.EXE ") + c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.args;
        EXPECT_EQ(run.output, "\r\n\r" + switch_error_message(c) + "\r\n\r") << c.args;
    }
    EXPECT_EQ(detail::read_all(dir + "/Q.EXE"), q_exe);
    detail::remove_tree(dir);
}

// A file of 65,536 bytes or more cannot be held by a 16-bit program; a
// smaller one that the heap of the data segment cannot hold with its 16
// spare bytes gets the memory message. Both are status 10, the file
// unchanged; so is a name that finds no file.
TEST(DosEditor, FilesBeyondTheDataSegment) {
    struct Case {
        const char* name;
        size_t size;
        const char* line;
    };
    const Case cases[] = {
        {"BIG.EXE", 65536, "I can't load the file."},
        {"HUGE.EXE", 200000, "I can't load the file."},
        {"LARGE.EXE", 65000, "There is not enough memory."},
        {"NONE.EXE", 0, "I can't find the file you specified."},
    };
    std::string dir = detail::make_temp("e");
    for (const Case& c : cases) {
        std::string content;
        if (c.size != 0) {
            content = q_exe;
            content.resize(c.size, 'z');
            detail::write_all(dir + "/" + c.name, content);
        }
        DosRun run = edit(dir, std::string("C:\\") + c.name + " /W");
        EXPECT_EQ(run.exit_code, 10) << c.name;
        EXPECT_EQ(run.output, std::string(c.line) + "\r\n") << c.name;
        if (c.size != 0) {
            EXPECT_EQ(detail::read_all(dir + "/" + c.name), content) << c.name;
        }
    }
    detail::remove_tree(dir);
}

// A read-only lister file is refused before anything is written: "I can't
// delete your old file!", status 19, the file and its directory unchanged.
TEST(DosEditor, ReadOnlyFileIsRefused) {
    if (!have_floppy_tools()) GTEST_SKIP() << "mkfs.fat or mtools not installed";
    std::string dir = detail::make_temp("i");
    std::string image = dir + "/floppy.img";
    ASSERT_TRUE(make_floppy(image, {{"Q.EXE", q_exe, false, "+r"}}));
    DosJob job;
    job.program = dos_exe("Q_EDIT.EXE");
    job.floppy = image;
    job.drive = 'A';
    job.args = "A:\\Q.EXE /W";
    DosRun run = run_dos(job);
    ASSERT_TRUE(run.completed) << run.log;
    EXPECT_EQ(run.exit_code, 19);
    EXPECT_EQ(run.output, "\r\n\rI can't delete your old file!\r\n\r");
    std::string mt = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(detail::shell(mt + "mcopy -n -i " + detail::quote(image) + " ::/Q.EXE " +
                            detail::quote(dir + "/Q.OUT") + " 2>/dev/null"), 0);
    EXPECT_EQ(detail::read_all(dir + "/Q.OUT"), q_exe);
    EXPECT_EQ(detail::shell(mt + "mdir -b -i " + detail::quote(image) + " ::/ 2>/dev/null | grep -v '^::/Q.EXE$' | grep -q ."), 256)
        << "something beside Q.EXE on the image";
    detail::remove_tree(dir);
}

}  // namespace
