// UTF-8 and UTF-16 conversion for the Windows host layer, text in a code
// page, and letter case as the system maps it.
#include "console/text.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace win32 {

namespace {

constexpr uint32_t replacement = 0xFFFD;

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

int utf16_units(uint32_t cp, wchar_t units[2]) {
    if (cp < 0x10000) {
        units[0] = wchar_t(cp);
        return 1;
    }
    units[0] = wchar_t(0xD800 | (cp - 0x10000) >> 10);
    units[1] = wchar_t(0xDC00 | ((cp - 0x10000) & 0x3FF));
    return 2;
}

std::wstring widen(const std::string& utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    const char* p = utf8.data();
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t len = utf8_decode(p + i, n - i, cp);
        if (len == 0) {
            cp = replacement;
            len = 1;
        }
        i += len;
        wchar_t units[2];
        out.append(units, size_t(utf16_units(cp, units)));
    }
    return out;
}

std::string narrow(const wchar_t* utf16, size_t len) {
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; i++) {
        uint32_t u = uint16_t(utf16[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && uint16_t(utf16[i + 1]) >= 0xDC00 &&
            uint16_t(utf16[i + 1]) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (uint16_t(utf16[i + 1]) - 0xDC00);
            i++;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = replacement;
        }
        append_utf8(out, u);
    }
    return out;
}

std::string narrow(const std::wstring& utf16) { return narrow(utf16.data(), utf16.size()); }

unsigned output_code_page() {
    unsigned page = winapi::GetConsoleOutputCP();
    return page ? page : winapi::GetOEMCP();
}

namespace {

// The bytes of one character (one or two UTF-16 units) in page; false
// when the page does not hold it.
bool page_bytes(unsigned page, const wchar_t* ch, int units, std::string& out) {
    char buf[16];
    winapi::BOOL used = 0;
    int n = winapi::WideCharToMultiByte(page, winapi::WC_NO_BEST_FIT, ch, units, buf, sizeof buf,
                                        "?", &used);
    if (n == 0 && winapi::GetLastError() == winapi::ERR_INVALID_FLAGS) {
        // Pages such as GB18030 take neither flags nor a default character;
        // they hold every character.
        n = winapi::WideCharToMultiByte(page, 0, ch, units, buf, sizeof buf, nullptr, nullptr);
        used = 0;
    }
    if (n <= 0 || used) return false;
    out.append(buf, size_t(n));
    return true;
}

}  // namespace

std::string to_code_page(const std::string& utf8, unsigned page) {
    if (page == winapi::CP_UTF8_PAGE) return utf8;
    std::string out;
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            out += p[i++];
            continue;
        }
        uint32_t cp;
        size_t len = utf8_decode(p + i, n - i, cp);
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        i += len;
        wchar_t units[2];
        if (!page_bytes(page, units, utf16_units(cp, units), out)) out.append(size_t(char_width(cp)), '?');
    }
    return out;
}

std::string upper_case(const std::string& utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        std::string out = utf8;
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    }
    std::wstring wide = widen(utf8);
    if (wide.empty()) return utf8;
    std::wstring upper(wide.size(), L'\0');
    int n = winapi::LCMapStringEx(L"", winapi::LCMAP_TO_UPPER, wide.data(), int(wide.size()),
                                  &upper[0], int(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) return utf8;
    upper.resize(size_t(n));
    return narrow(upper);
}

std::vector<std::string> split_command_line(const std::wstring& line) {
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    auto blank = [&](size_t k) { return line[k] == L' ' || line[k] == L'\t'; };
    while (i < n && blank(i)) i++;
    if (i >= n) return words;

    // The program's name: quotes group, backslashes are part of the path.
    std::wstring word;
    bool quoted = false;
    for (; i < n && (quoted || !blank(i)); i++) {
        if (line[i] == L'"')
            quoted = !quoted;
        else
            word += line[i];
    }
    words.push_back(narrow(word));

    for (;;) {
        while (i < n && blank(i)) i++;
        if (i >= n) break;
        word.clear();
        quoted = false;
        // Where the word's last literal quote that a backslash escaped ends.
        size_t escaped_end = std::wstring::npos;
        while (i < n && (quoted || !blank(i))) {
            if (line[i] == L'\\') {
                size_t run = 0;
                while (i < n && line[i] == L'\\') run++, i++;
                if (i < n && line[i] == L'"') {
                    word.append(run / 2, L'\\');
                    if (run % 2) {
                        word += L'"';
                        i++;
                        escaped_end = word.size();
                    }
                } else {
                    word.append(run, L'\\');
                }
            } else if (line[i] == L'"') {
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    word += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    i++;
                }
            } else {
                word += line[i++];
            }
        }
        bool at_end = true;
        for (size_t k = i; k < n && at_end; k++) at_end = blank(k);
        // The last word ends in \" (blanks after it only inside an open
        // quote): a folder path whose closing backslash escaped its closing
        // quote. No name holds a '"'; the backslash is what was meant.
        if (at_end && escaped_end != std::wstring::npos &&
            word.find_first_not_of(L" \t", escaped_end) == std::wstring::npos) {
            word.resize(escaped_end);
            word.back() = L'\\';
        }
        words.push_back(narrow(word));
    }
    return words;
}

}  // namespace win32
