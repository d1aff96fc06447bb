// The settings block that the lister carries in its executable and that the
// editor rewrites there: its byte layout, its built-in values and the switch
// syntax both programs read. This header is the one format the two programs
// share.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef Q_BUILD_DOS
#define Q_BUILD_DOS 0
#endif

// Sizes and offsets, counted from the first marker byte.
constexpr int marker_len = 7;      // six letters and the byte after them
constexpr int payload_len = 100;   // what the editor rewrites
constexpr int block_len = 107;
constexpr int ext_slots = 17;      // 16 usable slots and a terminating one
constexpr int ext_slot_len = 4;    // up to 3 characters and a NUL
constexpr int color_count = 19;    // text, dir, file, ext1..ext16
constexpr int switch_count = 13;

enum : int { COLOR_TEXT = 0, COLOR_DIR = 1, COLOR_FILE = 2, COLOR_EXT1 = 3 };

// The colours of the PC text palette (foregrounds 0-15, backgrounds 0-7).
enum : int {
    PC_BLACK = 0, PC_BLUE, PC_GREEN, PC_CYAN, PC_RED, PC_MAGENTA, PC_BROWN, PC_LIGHT_GREY,
    PC_DARK_GREY, PC_LIGHT_BLUE, PC_LIGHT_GREEN, PC_LIGHT_CYAN, PC_LIGHT_RED, PC_LIGHT_MAGENTA,
    PC_YELLOW, PC_WHITE,
};
enum : uint8_t { LAYOUT_WIDE = 0, LAYOUT_NORMAL = 1, LAYOUT_DETAIL = 2, LAYOUT_LONG = 3 };
enum : uint8_t { ONLY_ALL = 0, ONLY_FILES = 1, ONLY_DIRS = 2 };
enum : uint8_t { SORT_NONE = 0, SORT_NAME = 1, SORT_EXT = 2, SORT_SIZE = 3, SORT_DATE = 4 };

// Up to 16 extensions of 1 to 3 characters; a slot whose first byte is 0
// ends the list, and slot 17 (index 16) always does.
struct ExtensionTable {
    char slot[ext_slots][ext_slot_len];
};

// PC text attributes: bits 0-3 foreground, 4-6 background, 7 blink.
struct ColorTable {
    uint8_t attr[color_count];
};

// The 13 stored switch bytes, in their stored order.
struct Settings {
    uint8_t layout;      // 0 wide, 1 normal, 2 detail, 3 long
    uint8_t only;        // 0 all, 1 files only, 2 directories only
    uint8_t show_free;
    uint8_t show_ext;
    uint8_t sum_dirs;
    uint8_t sort_key;    // 0 unsorted, 1 name, 2 extension, 3 size, 4 date
    uint8_t sort_dir;    // 1 ascending, 0xFF descending (read as signed)
    uint8_t show_path;
    uint8_t show_info;
    uint8_t min_height;  // 1-9
    uint8_t recurse;
    uint8_t group_dirs;
    uint8_t teletype;
};

// The 100 bytes behind the marker.
struct BlockPayload {
    ExtensionTable ext;
    ColorTable colors;
    Settings settings;
};

struct DefaultsBlock {
    char marker[marker_len];
    BlockPayload payload;
};

static_assert(sizeof(ExtensionTable) == 68, "extension table layout");
static_assert(sizeof(ColorTable) == 19, "color table layout");
static_assert(sizeof(Settings) == 13, "switch bytes layout");
static_assert(sizeof(BlockPayload) == payload_len, "payload layout");
static_assert(sizeof(DefaultsBlock) == block_len, "block layout");
static_assert(offsetof(DefaultsBlock, payload) + offsetof(BlockPayload, ext) == 7, "ext offset");
static_assert(offsetof(DefaultsBlock, payload) + offsetof(BlockPayload, colors) == 75, "color offset");
static_assert(offsetof(DefaultsBlock, payload) + offsetof(BlockPayload, settings) == 94, "switch offset");

// The built-in payload of this build, as a brace initialiser for a
// BlockPayload. The lister's stored block and the editor's factory values are
// both made from it, so the two can never disagree.
#if Q_BUILD_DOS
#define Q_BUILTIN_EXT3 {'B', 'A', 'T', 0}, {'D', 'O', 'C', 0}
#else
#define Q_BUILTIN_EXT3 {'C', 'M', 'D', 0}, {'I', 'N', 'F', 0}
#endif
#define Q_BUILTIN_PAYLOAD                                                              \
    {                                                                                  \
        {{{'C', 'O', 'M', 0}, {'E', 'X', 'E', 0}, Q_BUILTIN_EXT3, {'T', 'X', 'T', 0},  \
          {'Z', 'I', 'P', 0}}},                                                        \
        {{0x0F, 0x06, 0x07, 0x0A, 0x0E, 0x0C, 0x03, 0x0B, 0x02, 0x09, 0x0D, 0x04, 0x05, \
          0x01, 0x08, 0x1A, 0x1E, 0x74, 0x75}},                                        \
        {1, 0, 0, 0, 0, 1, 1, 1, 1, 4, 0, 1, 0},                                       \
    }

// The built-in values, without any marker (the editor's factory copy).
extern const BlockPayload factory_defaults;
