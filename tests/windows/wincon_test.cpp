// Tests of the console back end that need no console: the teletype sink
// with standard output redirected to a file, and the glyph table. What
// needs a console (cells, attributes, keys) is checked by screen_check.sh.
#include <gtest/gtest.h>

#include <string>

#include "cp437_glyph.h"
#include "host/win32/wincon.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

using namespace win32;
namespace w = winapi;

namespace {

// Runs the demo program with arguments, standard output going to a file;
// returns its exit code and the file's bytes in out.
int run_demo_to_file(const std::string& args, std::string& out) {
    wchar_t tmp[300];
    w::DWORD n = w::GetTempPathW(300, tmp);
    std::string file = narrow(tmp, n) + "qwt_out_" + std::to_string(w::GetCurrentProcessId());
    w::SECURITY_ATTRIBUTES inherit = {sizeof(w::SECURITY_ATTRIBUTES), nullptr, 1};
    w::HANDLE f = w::CreateFileW(widen(file).c_str(), w::GENERIC_WRITE_ACCESS, w::SHARE_READ,
                                 &inherit, w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr);
    if (f == w::INVALID_HANDLE) return -1;
    std::string self = module_path();
    std::wstring cmd = L"\"" + widen(self.substr(0, self.rfind('\\') + 1) + Q_DEMO_BINARY) +
                       L"\" " + widen(args);
    w::STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.flags = w::STARTF_STD_HANDLES;
    si.std_input = w::INVALID_HANDLE;
    si.std_output = f;
    si.std_error = f;
    w::PROCESS_INFORMATION pi = {};
    bool started =
        w::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, 1, 0, nullptr, nullptr, &si, &pi);
    w::CloseHandle(f);
    w::DWORD code = w::DWORD(-1);
    if (started) {
        w::WaitForSingleObject(pi.process, w::WAIT_INFINITE);
        w::GetExitCodeProcess(pi.process, &code);
        w::CloseHandle(pi.process);
        w::CloseHandle(pi.thread);
    }
    read_whole(file, out);
    w::DeleteFileW(widen(file).c_str());
    return started ? int(code) : -1;
}

}  // namespace

// "\n\r", "\r\n" and "\n" each leave as one CR LF, also when the pair is
// split between two writes; a lone "\r" is dropped; text is in the OEM code
// page, which a program without a console writes files in (437 under wine
// in the C and English locales): the arrow, which 437 has only as a
// control character's glyph, as '?'.
TEST(Teletype, RedirectedOutputHasOneCrLfPerLine) {
    ASSERT_EQ(w::GetOEMCP(), 437u) << "the tests expect code page 437 (LANG=C.UTF-8 or English)";
    std::string out;
    ASSERT_EQ(run_demo_to_file("tty", out), 0);
    EXPECT_EQ(out,
              "one\r\ntwo\r\nthree\r\nfourfive\r\n"
              "3 Files  \xc4\xc4>  \xb3\xaf?\r\n"
              "split line\r\n-end-");
}

// Arguments as a program receives them from a command line, UTF-8 whole;
// a last one that ends in \" as a folder path typed in quotes ends in its
// backslash.
TEST(CommandLine, ProgramArgsComeInUtf8) {
    std::string out;
    ASSERT_EQ(run_demo_to_file("args /W \"C:\\My Dir\\\\\" \u00e4\u4e2d.txt \"C:\\Program Files x\\\"", out), 0);
    EXPECT_EQ(out, "</W><C:\\My Dir\\><%C3%A4%E4%B8%AD.txt><C:\\Program Files x\\>\r\n");
}

TEST(Glyphs, CodePage437BytesTheListerDraws) {
    EXPECT_EQ(cp437_glyph(0xC4), L'\u2500');
    EXPECT_EQ(cp437_glyph(0xB3), L'\u2502');
    EXPECT_EQ(cp437_glyph(0xAF), L'\u00BB');
    EXPECT_EQ(cp437_glyph(0x19), L'\u2193');
    EXPECT_EQ(cp437_glyph('A'), L'A');
    EXPECT_EQ(cp437_glyph(' '), L' ');
    EXPECT_EQ(cp437_glyph(0x07), L'?');
    EXPECT_EQ(cp437_glyph(0x7F), L'?');
    EXPECT_EQ(cp437_glyph(0xFF), L'?');
}
