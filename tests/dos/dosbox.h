// Runs DOS programs in DOSBox 0.74 without a display, for GoogleTest cases.
//
// run_dos(job) makes two temporary host directories: the test drive C:
// (job.c_dir when given, else a fresh one holding job.files), and the tool
// drive T:, which holds the program, the test suite's DOS tools (SCRDUMP,
// KEYS, BREAKER, PROBE, READKEYS), the batch file and what the run leaves
// (OUT.TXT, RC.TXT, SCREEN.BIN, NOTES.TXT), so that C: holds only what the
// test put there. A generated dosbox.conf (no sound,
// cycles=max) mounts both, makes job.drive and job.cd current and runs
// T:\RUN.BAT, which
//   1. sets job.rows (SCRDUMP /R), clears the screen to job.clear_attr and
//      homes the cursor (SCRDUMP /C), sets job.video_mode (SCRDUMP /M),
//      then puts the cursor at job.cursor_row, job.cursor_col (SCRDUMP /P),
//   2. SETs job.env and puts job.keys into the BIOS keyboard buffer (KEYS),
//      runs job.extra and, with job.dump_before, dumps the screen as those
//      commands left it (SCRDUMP, into BEFORE.BIN),
//   3. runs T:\<program> job.args, standard output to T:\OUT.TXT (unless
//      job.redirect_stdout is false) and standard input from T:\IN.TXT
//      holding job.stdin_text (when job.redirect_stdin),
//   4. records the exit code through a ladder of "if errorlevel" lines
//      (in RC.TXT), then runs job.after,
//   5. dumps the screen (SCRDUMP), then leaves DOSBox.
// The lines of job.extra and job.after may write what the test wants to
// see into T:\NOTES.TXT (">>T:\NOTES.TXT"); it comes back in DosRun::notes.
// Every run is bounded by job.timeout_s through timeout(1). DOSBox's own
// settings file is kept in a temporary HOME, so parallel runs do not meet.
//
// With job.disk_kb, C: is a disk that fills up: a tmpfs of that size, in a
// mount namespace of the run's own (unshare, as any user), that starts with
// what C: would hold and whose contents are copied back into the C:
// directory after the run (have_small_disk tells whether the machine
// allows it).
//
// DOSBox facts a test must allow for: a mounted host directory shows 8.3
// aliases of long names, only the archive and directory attributes,
// directories of size 4096, "." and ".." even at the root, and a fixed
// free space; use a FAT image (make_floppy, job.floppy as A:) for exact
// attributes, directory sizes 0 and real free space. On an image DOSBox
// deletes a read-only file without error, writes to a full image do not
// fail (nor, on a host mount whose disk is full, do writes and the close
// that lose what did not fit), and the volume label of an image is never found (a host mount gets
// one from job.label). With standard input redirected from a file,
// function 0Bh reports a key waiting even past the end of the file.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace dos_harness {

#ifndef Q_DOS_DIR
#error "Q_DOS_DIR must name the directory of the built DOS executables"
#endif
#ifndef Q_DOSBOX
#define Q_DOSBOX "dosbox"
#endif

// Key words for DosJob::keys: scan code in the high byte, character low.
enum : uint16_t {
    DKEY_ESC = 0x011B,
    DKEY_ENTER = 0x1C0D,
    DKEY_CTRL_C = 0x2E03,
    DKEY_SPACE = 0x3920,
    DKEY_DOWN = 0x5000,
    DKEY_F1 = 0x3B00,
};
// A printable key (no scan code: DOS function 07h reads only the character).
inline uint16_t dkey(char c) { return uint16_t(static_cast<unsigned char>(c)); }

struct DosFile {
    std::string path;     // relative to the drive root, '/' between components
    std::string content;
};

struct DosJob {
    std::string program;           // host path of the .EXE (an 8.3 name); run as T:\<name>
    std::string args;              // command tail (a '%' reaches the program as it is)
    std::string c_dir;             // host directory mounted as C:; "" makes one with files
    int disk_kb = 0;               // C: a tmpfs of this many KB holding what c_dir held (0: c_dir)
    std::vector<DosFile> files;    // written into a made C: before the run
    std::string label;             // volume label of C: ("" none)
    std::string floppy;            // FAT image mounted as A: ("" none)
    char drive = 'C';              // current drive for the run
    std::string cd;                // current directory on it ("" the root), DOS form
    std::vector<std::pair<std::string, std::string>> env;  // SET before the run
    std::vector<uint16_t> keys;    // typed ahead through KEYS (at most 15)
    bool redirect_stdout = true;   // standard output to OUT.TXT
    bool redirect_stdin = false;   // standard input from stdin_text
    std::string stdin_text;
    int clear_attr = 0x07;         // screen cleared to it before the run; -1 leaves it
    int rows = 25;                 // text mode 3 with 25, 28 or 50 rows
    int video_mode = -1;           // a BIOS video mode to set instead (a graphics mode: the
                                   // screen is read back through the BIOS, attributes 0)
    int cursor_row = 0, cursor_col = 0;  // the cursor at the start of the run
    std::vector<std::string> extra;  // batch lines run before the program
    bool dump_before = false;      // the screen just before the program, in DosRun::before
    std::vector<std::string> after;  // batch lines run after the program
    int timeout_s = 60;
};

struct DosCell {
    unsigned char ch = ' ';
    uint8_t attr = 7;
};

struct DosScreen {
    int rows = 0, cols = 0, cur_row = 0, cur_col = 0;
    std::vector<std::vector<DosCell>> cells;  // cells[row][col]
    const DosCell& at(int r, int c) const { return cells.at(size_t(r)).at(size_t(c)); }
    // The characters of a row, trailing blanks removed.
    std::string row_text(int r) const {
        std::string s;
        for (const DosCell& c : cells.at(size_t(r)))
            s += char(c.ch);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
};

struct DosRun {
    // The batch file ran to its end (the code was recorded). False, with
    // log telling why, for a missing program, more than 15 keys, or a run
    // that timed out.
    bool completed = false;
    int exit_code = -1;
    std::string output;      // what the program wrote to standard output
    DosScreen screen;        // the screen after the run
    DosScreen before;        // the screen before it (job.dump_before)
    std::string notes;       // T:\NOTES.TXT as the batch lines left it
    std::string log;         // DOSBox's own messages, for failure reports
    double seconds = 0;      // wall time of the DOSBox run
};

namespace detail {

inline std::string make_temp(const char* tag) {
    std::string t = std::string("/tmp/qdos") + tag + "XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    const char* made = mkdtemp(buf.data());
    return made ? made : "";
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_all(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A text as a batch line must hold it: '%' doubled.
inline std::string batch_text(const std::string& s) {
    std::string b;
    for (char c : s)
        b += c == '%' ? std::string("%%") : std::string(1, c);
    return b;
}

inline int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

inline void remove_tree(const std::string& dir) {
    if (!dir.empty())
        shell("chmod -R u+rwx " + quote(dir) + " 2>/dev/null; rm -rf " + quote(dir));
}

inline void make_parents(const std::string& root, const std::string& rel) {
    for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1))
        mkdir((root + "/" + rel.substr(0, i)).c_str(), 0755);
}

inline std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

inline DosScreen decode_screen(const std::string& d) {
    DosScreen s;
    if (d.size() < 4)
        return s;
    s.rows = static_cast<unsigned char>(d[0]);
    s.cols = static_cast<unsigned char>(d[1]);
    s.cur_row = static_cast<unsigned char>(d[2]);
    s.cur_col = static_cast<unsigned char>(d[3]);
    if (d.size() < 4 + size_t(s.rows) * s.cols * 2)
        return DosScreen();
    size_t at = 4;
    for (int r = 0; r < s.rows; ++r) {
        std::vector<DosCell> row(size_t(s.cols));
        for (DosCell& c : row) {
            c.ch = static_cast<unsigned char>(d[at++]);
            c.attr = static_cast<uint8_t>(d[at++]);
        }
        s.cells.push_back(std::move(row));
    }
    return s;
}

}  // namespace detail

// Runs one job; see the top of this file.
inline DosRun run_dos(const DosJob& job) {
    using namespace detail;
    DosRun run;
    if (access(job.program.c_str(), R_OK) != 0) {
        run.log = "no program " + job.program;
        return run;
    }
    if (job.keys.size() > 15) {
        run.log = "the BIOS keyboard buffer holds 15 keys";
        return run;
    }
    std::string tools = make_temp("t");
    std::string home = make_temp("h");
    std::string cdir = job.c_dir.empty() ? make_temp("c") : job.c_dir;
    // The folder DOSBox mounts as C: the small disk, mounted only inside the
    // run's namespace, or cdir itself.
    std::string disk = job.disk_kb > 0 ? make_temp("m") : cdir;
    auto clean_up = [&] {
        remove_tree(tools);
        remove_tree(home);
        if (job.c_dir.empty())
            remove_tree(cdir);
        if (job.disk_kb > 0)
            remove_tree(disk);
    };
    if (tools.empty() || home.empty() || cdir.empty() || disk.empty()) {
        clean_up();
        run.log = "cannot make the temporary directories";
        return run;
    }
    for (const DosFile& f : job.files) {
        make_parents(cdir, f.path);
        write_all(cdir + "/" + f.path, f.content);
    }
    const std::string dos_dir = Q_DOS_DIR;
    std::string prog = base_name(job.program);
    shell("cp " + quote(job.program) + " " + quote(tools + "/" + prog) + " && cp " +
          quote(dos_dir + "/SCRDUMP.EXE") + " " + quote(dos_dir + "/KEYS.EXE") + " " +
          quote(dos_dir + "/BREAKER.EXE") + " " + quote(dos_dir + "/PROBE.EXE") + " " +
          quote(dos_dir + "/READKEYS.EXE") + " " + quote(tools));

    std::vector<std::string> bat = {"@echo off"};
    if (job.rows != 25)
        bat.push_back("T:\\SCRDUMP.EXE /R:" + std::to_string(job.rows));
    if (job.clear_attr >= 0) {
        char attr[8];
        snprintf(attr, sizeof attr, "%02X", job.clear_attr & 0xFF);
        bat.push_back(std::string("T:\\SCRDUMP.EXE /C:") + attr);
    }
    if (job.video_mode >= 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%02X", job.video_mode & 0xFF);
        bat.push_back(std::string("T:\\SCRDUMP.EXE /M:") + mode);
    }
    if (job.cursor_row != 0 || job.cursor_col != 0)
        bat.push_back("T:\\SCRDUMP.EXE /P:" + std::to_string(job.cursor_row) + "," +
                      std::to_string(job.cursor_col));
    for (const auto& e : job.env)
        // DOSBox's SET expands '%' once more after the batch file did.
        bat.push_back("set " + e.first + "=" + batch_text(batch_text(e.second)));
    if (!job.keys.empty()) {
        std::string line = "T:\\KEYS.EXE";
        for (uint16_t k : job.keys) {
            char w[8];
            snprintf(w, sizeof w, " %04X", k);
            line += w;
        }
        bat.push_back(line);
    }
    for (const std::string& l : job.extra)
        bat.push_back(l);
    if (job.dump_before)
        bat.push_back("T:\\SCRDUMP.EXE T:\\BEFORE.BIN");
    std::string run_line = "T:\\" + prog;
    if (!job.args.empty())
        run_line += " " + batch_text(job.args);
    if (job.redirect_stdin) {
        write_all(tools + "/IN.TXT", job.stdin_text);
        run_line += " <T:\\IN.TXT";
    }
    if (job.redirect_stdout)
        run_line += " >T:\\OUT.TXT";
    bat.push_back(run_line);
    // "if errorlevel N" holds for codes of N and more, so the last line that
    // holds names the code. (A redirection on a line counts even when its
    // "if" fails, hence one echo at the end.)
    for (int n = 0; n <= 255; ++n)
        bat.push_back("if errorlevel " + std::to_string(n) + " set Q_RC=" + std::to_string(n));
    bat.push_back("echo %Q_RC%>T:\\RC.TXT");
    for (const std::string& l : job.after)
        bat.push_back(l);
    bat.push_back("T:\\SCRDUMP.EXE T:\\SCREEN.BIN");
    bat.push_back("exit");
    write_all(tools + "/RUN.BAT", crlf(bat));

    std::vector<std::string> conf = {
        "[sdl]", "fullscreen=false", "output=surface",
        "[dosbox]", "machine=svga_s3", "memsize=16",
        "[cpu]", "core=auto", "cputype=auto", "cycles=max",
        "[mixer]", "nosound=true",
        "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
        "[sblaster]", "sbtype=none",
        "[gus]", "gus=false",
        "[midi]", "mpu401=none", "mididevice=none",
        "[dos]", "xms=true", "ems=true", "umb=true", "keyboardlayout=none",
        "[autoexec]",
    };
    std::string mount_c = "mount c \"" + disk + "\"";
    if (!job.label.empty())
        mount_c += " -label " + job.label;
    conf.push_back(mount_c);
    conf.push_back("mount t \"" + tools + "\"");
    if (!job.floppy.empty())
        conf.push_back("imgmount a \"" + job.floppy + "\" -t floppy");
    conf.push_back(std::string(1, job.drive) + ":");
    if (!job.cd.empty())
        conf.push_back("cd " + job.cd);
    conf.push_back("T:\\RUN.BAT");
    conf.push_back("exit");
    write_all(tools + "/dosbox.conf", crlf(conf));

    auto start = std::chrono::steady_clock::now();
    std::string box = "cd " + quote(home) + " && HOME=" + quote(home) +
                      " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                      std::to_string(job.timeout_s) + " " + Q_DOSBOX + " -conf " +
                      quote(tools + "/dosbox.conf") + " >" + quote(tools + "/dosbox.log") + " 2>&1";
    if (job.disk_kb > 0)
        box = "unshare -rm sh -c " +
              quote("mount -t tmpfs -o size=" + std::to_string(job.disk_kb) + "k qdos " + quote(disk) +
                    " && cp -a " + quote(cdir) + "/. " + quote(disk) + " && { " + box + "; find " +
                    quote(cdir) + " -mindepth 1 -delete; cp -a " + quote(disk) + "/. " + quote(cdir) +
                    "; }") +
              " >" + quote(tools + "/disk.log") + " 2>&1";
    shell(box);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    run.log = read_all(tools + "/dosbox.log") + read_all(tools + "/disk.log");
    std::string rc = read_all(tools + "/RC.TXT");
    if (!rc.empty()) {
        run.completed = true;
        run.exit_code = atoi(rc.c_str());
    }
    run.output = read_all(tools + "/OUT.TXT");
    run.screen = decode_screen(read_all(tools + "/SCREEN.BIN"));
    run.before = decode_screen(read_all(tools + "/BEFORE.BIN"));
    run.notes = read_all(tools + "/NOTES.TXT");

    clean_up();
    return run;
}

// True when a run may have a small disk (DosJob::disk_kb): a tmpfs can be
// mounted in a mount namespace of its own.
inline bool have_small_disk() {
    std::string dir = detail::make_temp("m");
    bool ok = !dir.empty() &&
              detail::shell("unshare -rm sh -c " + detail::quote("mount -t tmpfs -o size=8k qdos " + detail::quote(dir)) +
                            " >/dev/null 2>&1") == 0;
    detail::remove_tree(dir);
    return ok;
}

// One entry of a FAT image made by make_floppy.
struct FloppyItem {
    std::string path;      // 8.3 components separated by '/'
    std::string content;   // file content (ignored for a directory)
    bool dir = false;
    std::string attrs;     // mattrib flags, e.g. "+r +h +s"
};

// True when mkfs.fat and mtools are there to make images.
inline bool have_floppy_tools() {
    return detail::shell("command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 && "
                         "command -v mattrib >/dev/null 2>&1 && command -v mmd >/dev/null 2>&1") == 0;
}

// Makes a 1.44 MB FAT12 image at image (mkfs.fat, then mtools); returns
// false when a tool fails. Parent directories must come before their
// entries.
inline bool make_floppy(const std::string& image, const std::vector<FloppyItem>& items,
                        const std::string& label = "") {
    using namespace detail;
    unlink(image.c_str());
    std::string cmd = "mkfs.fat -C " + quote(image) + " 1440";
    if (!label.empty())
        cmd += " -n " + quote(label);
    if (shell(cmd + " >/dev/null 2>&1") != 0)
        return false;
    std::string mt = "MTOOLS_SKIP_CHECK=1 ";
    std::string tmp = make_temp("f");
    bool ok = true;
    for (const FloppyItem& it : items) {
        std::string target = "::/" + it.path;
        if (it.dir) {
            ok = ok && shell(mt + "mmd -i " + quote(image) + " " + quote(target) + " 2>/dev/null") == 0;
        } else {
            write_all(tmp + "/f", it.content);
            ok = ok && shell(mt + "mcopy -i " + quote(image) + " " + quote(tmp + "/f") + " " +
                             quote(target) + " 2>/dev/null") == 0;
        }
        if (!it.attrs.empty())
            ok = ok && shell(mt + "mattrib -i " + quote(image) + " " + it.attrs + " " + quote(target) +
                             " 2>/dev/null") == 0;
    }
    remove_tree(tmp);
    return ok;
}

// The path of a built DOS executable.
inline std::string dos_exe(const std::string& name) { return std::string(Q_DOS_DIR) + "/" + name; }

}  // namespace dos_harness
