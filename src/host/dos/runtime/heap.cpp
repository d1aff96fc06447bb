// The heap: the part of the data segment between the end of .bss and the
// stack. First fit over a list of blocks laid end to end; each block has a
// 4-byte header (its size in bytes, header included, a multiple of 8, with
// bit 0 set while it is in use) and an 8-aligned payload. Free neighbours
// are merged when a block is freed and while a request scans past them.
// A size-0 used header ends the list.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "rt.h"

extern "C" char __heap_start[];
extern "C" char __heap_end[];

namespace {

typedef uint32_t Header;
const uint32_t USED = 1;
const size_t MAX_REQUEST = 0xFFF0;

Header* first = nullptr;

inline uint32_t block_size(const Header* h) { return *h & ~USED; }
inline Header* next_block(Header* h) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(h) + block_size(h));
}

void init_heap() {
    uintptr_t start = (uintptr_t(__heap_start) + 4 + 7) & ~uintptr_t(7);  // payload alignment
    uintptr_t end = uintptr_t(__heap_end) & ~uintptr_t(7);
    first = reinterpret_cast<Header*>(start - 4);
    Header* last = reinterpret_cast<Header*>(end - 4);
    *first = uint32_t(end - start);  // free; the next header sits at end - 4
    *last = USED;                    // size 0: the end
}

// Merges the free blocks that follow the free block h into it.
void merge_following(Header* h) {
    for (Header* n = next_block(h); !(*n & USED); n = next_block(h))
        *h += *n;
}

}  // namespace

extern "C" void* malloc(size_t n) noexcept {
    if (!first)
        init_heap();
    if (n > MAX_REQUEST)
        return nullptr;
    uint32_t need = uint32_t((n + 4 + 7) & ~size_t(7));
    if (need < 8)
        need = 8;
    for (Header* h = first; block_size(h) != 0; h = next_block(h)) {
        if (*h & USED)
            continue;
        merge_following(h);
        uint32_t have = *h;
        if (have < need)
            continue;
        if (have - need >= 16) {
            *h = need;
            *next_block(h) = have - need;
        }
        *h |= USED;
        return h + 1;
    }
    return nullptr;
}

extern "C" void free(void* p) noexcept {
    if (!p)
        return;
    Header* h = static_cast<Header*>(p) - 1;
    *h &= ~USED;
    merge_following(h);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    if (size && count > MAX_REQUEST / size)
        return nullptr;
    void* p = malloc(count * size);
    if (p)
        memset(p, 0, count * size);
    return p;
}

extern "C" void* realloc(void* p, size_t n) noexcept {
    if (!p)
        return malloc(n);
    if (n == 0) {
        free(p);
        return nullptr;
    }
    Header* h = static_cast<Header*>(p) - 1;
    size_t have = block_size(h) - 4;
    if (have >= n)
        return p;
    void* q = malloc(n);
    if (q) {
        memcpy(q, p, have);
        free(p);
    }
    return q;
}

size_t rt_heap_free() {
    if (!first)
        init_heap();
    size_t total = 0;
    for (Header* h = first; block_size(h) != 0; h = next_block(h))
        if (!(*h & USED))
            total += block_size(h) - 4;
    return total;
}

size_t rt_heap_largest() {
    if (!first)
        init_heap();
    size_t best = 0;
    for (Header* h = first; block_size(h) != 0; h = next_block(h))
        if (!(*h & USED)) {
            merge_following(h);
            if (block_size(h) - 4 > best)
                best = block_size(h) - 4;
        }
    return best;
}

namespace std {
const nothrow_t nothrow{};
}

// operator new: the plain forms end the program through rt_out_of_memory
// when the heap is exhausted, the nothrow forms return null.
void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p)
        rt_out_of_memory();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
