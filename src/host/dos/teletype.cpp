// The plain-text form of the DOS build's standard output: every byte
// unchanged except that each "\n" leaves as CR LF, as a DOS text stream
// writes it, so "\n\r" becomes CR LF CR. The program's own characters
// (UTF-8 in its sources) leave as their code page 437 bytes; any other byte,
// such as one of a DOS name, passes as it is.
#include "console/text.h"
#include "host/dos/cp437.h"
#include "host/host.h"

void plain_text(const char* text, size_t n, std::string& dst) {
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            dst += "\r\n";
            ++i;
            continue;
        }
        if (b < 0x80) {
            dst += char(b);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        size_t len = utf8_decode(text + i, n - i, cp);
        int c = len > 1 ? cp437_byte(cp) : -1;
        if (c < 0) {
            dst += char(b);
            ++i;
        } else {
            dst += char(c);
            i += len;
        }
    }
}

const char* describe_error(int) { return "the disk is full or the device cannot be written"; }

std::string host_text(const std::string& text) { return cp437_text(text); }
