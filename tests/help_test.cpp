// The help screen: its text and colours on the in-memory screen (also under
// /T), the switches-in-force line after every settings source, the name of
// the program in the usage and the hint, and plain text without a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

using namespace testing_helpers;

namespace {

// A run of text in one foreground colour; a help row is a list of them.
struct Piece {
    std::string text;
    int fg;
};
using Row = std::vector<Piece>;

// The rows after the banner, for the program name and the switches line.
std::vector<Row> help_rows(const std::string& name, const std::string& switches) {
    std::vector<Row> rows = {
        {{name + ".EXE [path][mask] [/W|/N|/D|/L] [/J[F|D]] [/O[-]<N|S|E|D|U>]", 14}},
        {{"   [/B] [/[-]S] [/[-]Z] [/[-]T] [/[-]F] [/[-]E] [/[-]P] [/[-]I] [/[-]G]", 14}},
        {{"   [/H(1-9)] [/C [ext 1] ... [ext 16]] [/A[f1],[f2][:b2],...,[f19][:b19]]", 14}},
        {},
        {{"  /W  Shows just names (Wide)              /T  Output is in teletype mode", 15}},
        {{"  /N  Shows names, sizes (Normal)          /F  Shows free space on disk", 15}},
        {{"  /D  Shows names, sizes, dates (Detail)   /E  Shows highlighting extensions", 15}},
        {{"  /L  Shows all information (Long)         /P  Shows path of directory", 15}},
        {{"  /B  Shows only bare information          /I  Shows directory information", 15}},
        {{"  /S  Recursively searches directories     /G  Groups directories together", 15}},
        {{"  /Z  Sums sizes of directories           /H%  Set minimum column height to %", 15}},
        {{" /J%  Just show files (% = F), directories (% = D), or all (% = A)", 15}},
        {{" /O%  Changes sort order, '-' before % does reverse sort ", 15}},
        {{"          % =  N:name  S:size  E:extension  D:date  U:unsorted", 15}},
        {{"  /C  Change highlighting extensions (1-3 letters for 1-16 extensions)", 15}},
        {{"  /A(colors)  Alter color scheme, where colors are:", 15}},
        {{"          foregnd(0-15), backgnd(0-7);  Order:text,dir,file,ext1,...,ext16", 15}},
        {},
        {{"To set default switches: ", 14}, {"'SET " + name + "=(command line arguments)'", 15}},
        {{"Current switches (except /A, /C): ", 14}, {switches, 15}},
    };
    // The colour sample: each number in its own colour, run together.
    for (int n = 0; n < 16; ++n) rows[15].push_back({std::to_string(n), n});
    return rows;
}

std::string row_text(const Row& row) {
    std::string s;
    for (const auto& p : row) s += p.text;
    return s;
}

const std::string defaults_line = "/N /JA /ON /P /I /H4 /G ";

RunResult q(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& binary = Q_BINARY) {
    TempDir cwd;
    make_file(cwd / "marker.txt", 1);
    return run_program(binary, args, env, cwd.path);
}

std::string switches_in(const std::string& out) {
    const std::string head = "Current switches (except /A, /C): ";
    size_t at = out.rfind(head);
    if (at == std::string::npos) return "(no switches line)";
    return out.substr(at + head.size());
}

// --- the built lister, without a terminal -------------------------------------

TEST(HelpSwitches, LineShowsTheSettingsAfterEverySource) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string line;
    } cases[] = {
        {{"/?"}, {}, defaults_line},
        {{"/?", "/W/OD"}, {}, "/D /JA /OD /P /I /H4 /G "},  // date order raises the layout
        {{"/O-S", "/?"}, {}, "/N /JA /O-S /P /I /H4 /G "},
        {{"/W", "/O-S", "/?"}, {}, "/N /JA /O-S /P /I /H4 /G "},
        {{"/?"}, {"Q=/S /Z"}, "/N /JA /Z /ON /P /I /H1 /S /G "},
        {{"/-Z", "/?"}, {"Q=/S /Z"}, "/N /JA /ON /P /I /H1 /S /G "},
        {{"/?", "/T"}, {}, defaults_line + "/T "},
        {{"/L/JF/F/E/Z/S/H9/OE/T", "/?"}, {}, "/L /JF /F /E /Z /OE /P /I /H9 /S /G /T "},
        {{"/W/JD/-P/-I/-G/OU", "/?"}, {}, "/W /JD /OU /H4 "},
        {{"/B", "/?"}, {"Q=/S/Z/F/E"}, "/N /JA /ON /H1 /G "},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& e : c.env) label += e + " ";
        for (const auto& a : c.args) label += a + " ";
        RunResult r = q(c.args, c.env);
        EXPECT_EQ(r.code, 0) << label;
        EXPECT_EQ(switches_in(r.out), c.line + "\n") << label;
        EXPECT_EQ(r.out.find("marker.txt"), std::string::npos) << label << ": nothing is listed";
    }
}

TEST(HelpSwitches, NegatedHelpAfterHelpLists) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"/?", "/-?"}, false},
        {{"/?/-?"}, false},
        {{"/-?", "/?"}, true},
    };
    for (const auto& c : cases) {
        RunResult r = q(c.args);
        EXPECT_EQ(r.code, 0) << c.args[0];
        EXPECT_EQ(r.out.find("Current switches") != std::string::npos, c.help) << r.out;
        EXPECT_EQ(r.out.find("marker.txt") != std::string::npos, !c.help) << r.out;
    }
}

TEST(HelpText, PlainTextOnStandardOutputWithoutTerminal) {
    RunResult r = q({"/?"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    size_t nl = r.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_GT(nl, 0u) << "the banner line";
    std::string body;
    for (const auto& row : help_rows("Q", defaults_line)) body += row_text(row) + "\n";
    EXPECT_EQ(r.out.substr(nl + 1), body);
}

TEST(HelpText, RenamedProgramNamesItselfAndReadsItsOwnVariable) {
    TempDir dir;
    const std::string ls = dir / "ls";
    {
        std::ofstream out(ls, std::ios::binary);
        out << read_file_bytes(Q_BINARY);
    }
    ASSERT_EQ(chmod(ls.c_str(), 0755), 0);
    RunResult r = q({"/?"}, {"LS=/W", "Q=/L"}, ls);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\nLS.EXE [path][mask] [/W|/N|/D|/L]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nTo set default switches: 'SET LS=(command line arguments)'\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Q.EXE"), std::string::npos);
    EXPECT_EQ(switches_in(r.out), "/W /JA /ON /P /I /H4 /G \n");
}

// --- on the in-memory screen ---------------------------------------------------

// A memory screen whose own colours are white on blue, so that every help
// colour carries the blue background.
class HelpScreen : public ::testing::Test {
protected:
    MemScreen scr{25, 80, 0x17};
    std::string tty;
    void SetUp() override {
        lister_reset();
        con_use_memory(&scr);
        con_capture_tty(&tty);
        start_console();
        st.prog_name = "Q";
    }
    void TearDown() override {
        con_use_memory(nullptr);
        con_capture_tty(nullptr);
        lister_reset();
    }
    // Cell by cell: the row's pieces from column 0 in their colours on the
    // blue background, and nothing written after them.
    void expect_row(int r, const Row& row) {
        int c = 0;
        for (const auto& p : row)
            for (char ch : p.text) {
                ASSERT_LT(c, scr.cols);
                EXPECT_EQ(scr.at(r, c).ch, std::string(1, ch)) << "row " << r << " col " << c;
                EXPECT_EQ(scr.at(r, c).attr, 0x10 + p.fg) << "row " << r << " col " << c << " '" << ch << "'";
                ++c;
            }
        for (; c < scr.cols; ++c) {
            EXPECT_EQ(scr.at(r, c).ch, " ") << "row " << r << " col " << c;
            EXPECT_EQ(scr.at(r, c).attr, 0x17) << "row " << r << " col " << c;
        }
    }
};

TEST_F(HelpScreen, ColoursOnTheScreenEvenInTeletypeMode) {
    const std::vector<std::string> runs[] = {{"/?"}, {"/T", "/?"}, {"/?", "/T"}};
    for (const auto& words : runs) {
        SCOPED_TRACE(words[0]);
        scr = MemScreen(25, 80, 0x17);
        SetUp();
        std::string m;
        for (const auto& w : words) ASSERT_EQ(apply_word(w, m), 0) << w;
        ASSERT_TRUE(st.help_requested);
        show_help();

        EXPECT_EQ(tty, "") << "nothing goes to the teletype sink";
        EXPECT_EQ(scr.scrolled, 0);
        std::string banner = scr.row_text(0);
        EXPECT_FALSE(banner.empty());
        for (size_t c = 0; c < banner.size(); ++c) EXPECT_EQ(scr.at(0, int(c)).attr, 0x1B) << c;
        const bool tele = words.size() > 1;
        std::vector<Row> rows = help_rows("Q", tele ? defaults_line + "/T " : defaults_line);
        for (size_t i = 0; i < rows.size(); ++i) expect_row(int(i) + 1, rows[i]);
        for (int r = int(rows.size()) + 1; r < scr.rows; ++r) EXPECT_EQ(scr.row_text(r), "") << r;
        EXPECT_EQ(con_attr(), 0x17) << "the screen's own colours are back";
        TearDown();
    }
}

TEST(HelpSwitchesLine, ValuesOutOfRange) {
    // A stored block may hold values that no switch sets.
    lister_reset();
    cfg.layout = 4;
    cfg.only = 7;
    cfg.sort_key = 5;
    cfg.sort_dir = 0xFF;
    EXPECT_EQ(current_switches(cfg), "/JD /O-/P /I /H4 /G ");
    lister_reset();
}

}  // namespace
