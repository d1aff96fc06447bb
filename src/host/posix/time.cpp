// Modification times as FAT packed local dates and times, with the time
// zone's offset kept per day so that a listing converts each stamp cheaply.
#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#include "host/posix/internal.h"
#include "host/posix/testing.h"

namespace posix {

namespace {

// Year, month (1-12) and day of the day number z counted from 1970-01-01
// in the proleptic Gregorian calendar.
void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

// The local time of t, broken down; false when the host cannot convert it.
// Converting through the time zone rules costs far more than the rest of a
// search step, so the zone's offset from UTC is kept per UTC day: when the
// offset is the same at both ends of a day it is the same all through it
// (no zone changes its offset twice within a day), and every stamp of that
// day is then worked out with plain arithmetic.
// Each thread keeps its own days (the read-ahead's workers stamp what they
// look at); forget_time_zone empties them all, each at its next use.
struct DaySlot {
    int64_t day = INT64_MIN;
    long offset = 0;
    bool uniform = false;
};
thread_local DaySlot day_slots[1024];
thread_local unsigned slots_zone = 0;
std::atomic<unsigned> zone_serial{0};

bool local_time(time_t t, int& year, int& mon, int& day, int& hour, int& min, int& sec) {
    DaySlot* slots = day_slots;
    if (slots_zone != zone_serial.load(std::memory_order_relaxed)) {
        for (DaySlot& s : day_slots) s = DaySlot();
        slots_zone = zone_serial.load(std::memory_order_relaxed);
    }
    const int64_t d = (t >= 0 ? t : t - 86399) / 86400;
    DaySlot& slot = slots[size_t(d) & 1023];
    if (slot.day != d) {
        struct tm a, b;
        time_t first = time_t(d * 86400), last = first + 86399;
        slot.day = d;
        slot.uniform = ::localtime_r(&first, &a) && ::localtime_r(&last, &b) &&
                       a.tm_gmtoff == b.tm_gmtoff;
        slot.offset = slot.uniform ? a.tm_gmtoff : 0;
    }
    if (!slot.uniform) {
        struct tm tm;
        if (!::localtime_r(&t, &tm)) return false;
        year = tm.tm_year + 1900, mon = tm.tm_mon + 1, day = tm.tm_mday;
        hour = tm.tm_hour, min = tm.tm_min, sec = tm.tm_sec;
        return true;
    }
    const int64_t local = int64_t(t) + slot.offset;
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t secs = local - days * 86400;
    civil_from_days(days, year, mon, day);
    hour = int(secs / 3600), min = int(secs / 60 % 60), sec = int(secs % 60);
    return true;
}

}  // namespace

void forget_time_zone() { zone_serial.fetch_add(1); }

void fat_stamp(time_t t, uint16_t& time, uint16_t& date) {
    int year, mon = 1, day = 1, hour = 0, min = 0, sec = 0;
    if (!local_time(t, year, mon, day, hour, min, sec))
        year = t < 0 ? 0 : 9999;  // beyond what the host can convert
    if (year < 1980) {
        date = uint16_t(1 << 5 | 1);
        time = 0;
    } else if (year > 2107) {
        date = uint16_t(127 << 9 | 12 << 5 | 31);
        time = uint16_t(23 << 11 | 59 << 5 | 29);
    } else {
        date = uint16_t((year - 1980) << 9 | mon << 5 | day);
        time = uint16_t(hour << 11 | min << 5 | sec / 2);
    }
}


}  // namespace posix
