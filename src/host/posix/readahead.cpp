// The read-ahead: worker threads that read directories and stat their
// entries ahead of the lister, which stays on its one thread and sees the
// same search as ever. Each stat a search needs is made once, by a worker or
// by the lister, and the search takes it from the directory's snapshot.
//
// What is read ahead:
// - one large directory (big_listing entries or more): its stats in chunks,
//   by the workers and the lister alike, as soon as its first search reads
//   its names;
// - under a walk (/S, /Z): the directories the walk will enter, in the order
//   it enters them (depth first, in find order), each opened from its
//   parent's descriptor without following a link and checked to be the
//   directory its parent listed, then read and looked at as the walk's
//   searches will look at it. At most a budget of directories and entries
//   lies read ahead at any time, so memory does not grow with the tree.
//
// The walk's queue holds, in the order the walk enters them, the
// directories read ahead (items for one entry) and the entries still to be
// taken (ranges: a directory's listing from an entry on). A worker takes
// the first free chunk of a directory in hand, else the first entry of the
// first range, while the budget allows. When the lister enters a directory,
// the items before it are of directories the walk passed by and go. A
// lister that would wait for a worker does the work no one has taken
// meanwhile; the directories it leaves are closed by a worker. The lister
// wakes a worker only when none is awake, and has the lock before them.
//
// The lister takes a directory a worker opened only when its name still
// holds it at that moment (enter_dir checks), and a snapshot only while the
// directory is unchanged since it was read and the epoch is the same: a key
// wait or a stop starts a new epoch, and everything read before it is read
// again, by the lister or by the workers.
//
// Workers block every signal, so that signals reach the lister's thread
// alone, and they make no output. The last directory of the listing going
// ends them (they are joined); so does the end of the process. A worker
// that runs short of memory says so and stops: the lister ends the run with
// the memory message. One CPU, or QTHREADS=1, means no workers at all.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/posix/internal.h"
#include "host/posix/testing.h"
#include "host/wild.h"

namespace posix {

namespace {

// A directory from this many entries on has its stats split among the
// threads (below it, one thread does them faster than several).
constexpr size_t big_listing = 1024;
// The walk's read-ahead budget: directories read ahead and not yet entered,
// and the entries they hold (the first one ahead may hold more).
constexpr size_t budget_entries = 1 << 16;

std::atomic<unsigned> epoch_now{1};
thread_local bool is_worker = false;
std::atomic<bool> fail_next_job{false};
// The name every worker has from its creation on (what ps and top show).
constexpr char worker_name[] = "q read-ahead";

enum : uint8_t { AHEAD_TAKEN = 0, AHEAD_OPEN = 1, AHEAD_FAILED = 2 };

// One entry of the walk's queue: a range of a directory's entries still to
// be read ahead (from next on), or one of them taken by a worker.
struct Item {
    std::shared_ptr<Snapshot> parent;  // the directory whose listing holds the entries
    size_t next = 0;                   // range: first entry not taken; ahead: its entry
    bool range = false;
    uint8_t plan = PLAN_NONE;          // the walk below the entries
    std::string pattern;               // a range's entries match it ("" for all)
    uint8_t state = AHEAD_TAKEN;
    bool dropped = false;              // no longer in the queue
    std::shared_ptr<Snapshot> child;   // the directory read ahead, once open
    size_t entries = 0;
    std::list<std::shared_ptr<Item>>::iterator at;  // where it is in the queue (unless dropped)
};
using ItemRef = std::shared_ptr<Item>;

struct Session {
    std::mutex m;
    std::condition_variable work_cv;  // workers wait for work
    std::condition_variable done_cv;  // the lister waits for a worker's result
    std::vector<pthread_t> threads;
    int idle = 0;
    int limit = -1;       // workers this listing may have (-1: not yet decided)
    bool stopping = false;
    bool resting = false; // the lister waits for a key
    bool off = false;     // no more read-ahead in this listing
    size_t budget_dirs = 0;
    std::atomic<bool> no_memory{false};
    std::atomic<int> waiters{0};
    std::atomic<bool> lister_locked{false};
    std::atomic<bool> lister_wants{false};  // workers let the lister have the lock first
    int wakes = 0;        // idle workers to be woken once the lock is given up
    std::list<ItemRef> queue;  // the walk's directories to come, in the order it enters them
    std::deque<std::shared_ptr<Snapshot>> split;  // snapshots with free chunks
    // Directories the lister has left: a worker closes them (closing a
    // directory that was read costs the kernel more than a stat).
    std::vector<FdRef> left_fds;
    std::vector<std::shared_ptr<Snapshot>> left_snaps;
    size_t ahead_dirs = 0, ahead_entries = 0;     // read ahead (or being read) and not yet entered
    std::string mask;     // the mask of the listing passes
    int dirs = 0;         // the listing's directories alive (lister only)
    bool at_exit = false;
};

Session& ses() {
    static Session* s = new Session;  // never destroyed: workers may run until the process ends
    return *s;
}

// The lock, as the lister takes it: an exit while it is held (memory ran
// short) must not wait for the workers.
// Gives up the lock, then wakes the workers that work was found for while
// it was held (woken under the lock, they would only wait for it).
void unlock_and_wake(Session& s, std::unique_lock<std::mutex>& lock) {
    const int n = s.wakes;
    s.wakes = 0;
    lock.unlock();
    for (int i = 0; i < n; ++i) s.work_cv.notify_one();
}

struct ListerLock {
    std::unique_lock<std::mutex> lock;
    ListerLock() : lock(ses().m, std::defer_lock) {
        // The lister is the one thread that shows anything: it goes first.
        ses().lister_wants = true;
        lock.lock();
        ses().lister_wants = false;
        ses().lister_locked = true;
    }
    ~ListerLock() {
        ses().lister_locked = false;
        if (lock.owns_lock()) unlock_and_wake(ses(), lock);
    }
};

// A worker takes the lock again, after the lister if it wants it.
void relock(Session& s, std::unique_lock<std::mutex>& lock) {
    while (s.lister_wants.load(std::memory_order_relaxed)) std::this_thread::yield();
    lock.lock();
}

bool remote_fs(long type) {
    switch (static_cast<unsigned long>(type)) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
        return true;
    default: return false;
    }
}

// Workers for a listing whose top is the directory dirfd: one fewer than
// the CPUs the process may run on (the lister is one), none on one CPU. On
// a file system where each stat waits for a server (FUSE, NFS, SMB), four
// a CPU up to 16: measured on bindfs, 8 threads on 2 CPUs took a seventh of
// the time 2 took, and beyond 16 nothing was gained on 15 CPUs.
// QTHREADS=n asks for n threads in all, the lister's included.
int worker_limit(int dirfd) {
    if (const char* v = std::getenv("QTHREADS")) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 1) return int(std::min(n, 256L)) - 1;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    if (cpus <= 1) return 0;
    struct statfs fs;
    if (::fstatfs(dirfd, &fs) == 0 && remote_fs(long(fs.f_type))) return std::max(cpus - 1, std::min(4 * cpus, 16));
    return cpus - 1;
}

// Could the walk enter entry i of l? Names, kinds and patterns only: a
// worker checks the rest when it opens it.
bool candidate(const Listing& l, size_t i, const std::string& pattern) {
    const auto& e = l.entries[i];
    if (e.second != DT_DIR && e.second != DT_UNKNOWN) return false;
    const char* name = l.names.c_str() + e.first;
    if (name[0] == '.' || std::strchr(name, '\\') != nullptr) return false;
    return pattern.empty() || wild_match(pattern, name);
}

void join_all(Session& s) {
    std::vector<pthread_t> threads;
    {
        std::lock_guard<std::mutex> g(s.m);
        s.stopping = true;
        threads.swap(s.threads);
    }
    s.work_cv.notify_all();
    for (pthread_t t : threads) ::pthread_join(t, nullptr);
    std::lock_guard<std::mutex> g(s.m);
    s.stopping = false;
    s.idle = 0;
}

void at_process_exit() {
    Session& s = ses();
    if (s.lister_locked) return;  // ended inside the read-ahead: the threads go with the process
    join_all(s);
}

// Drops item (in the queue at it) from the queue. Under the lock.
std::list<ItemRef>::iterator drop(Session& s, std::list<ItemRef>::iterator it) {
    Item& item = **it;
    item.dropped = true;
    if (item.range) {
        item.parent->range_live = false;
        item.parent->range_done = false;
    } else if (item.state != AHEAD_FAILED) {
        --s.ahead_dirs;
        s.ahead_entries -= item.entries;
        if (item.child) item.child->abandoned = true;
    }
    return s.queue.erase(it);
}

void* worker_start(void*);

// Gets work done: an idle worker, else a new one. Under the lock.
void kick(Session& s) {
    // The lister wakes a worker only when none is awake: one that is will
    // find the work when its job is done, and a wake-up costs the lister's
    // thread more than a stat.
    if (!is_worker && s.idle < int(s.threads.size())) return;
    if (s.idle > s.wakes) {
        ++s.wakes;
        return;
    }
    if (int(s.threads.size()) >= s.limit || s.stopping) return;
    if (!s.at_exit) {
        s.at_exit = true;
        std::atexit(at_process_exit);
    }
    // The worker starts with every signal blocked.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    // (No more threads to be had: those there are go on.)
    pthread_t t;
    s.threads.reserve(size_t(s.limit));
    if (::pthread_create(&t, nullptr, worker_start, nullptr) == 0) {
        // Named here, before anyone can look: a worker that has not run yet
        // is a worker all the same.
        ::pthread_setname_np(t, worker_name);
        s.threads.push_back(t);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// A chunk free in one of the split snapshots; null when none. Under the lock.
std::shared_ptr<Snapshot> free_chunk(Session& s, size_t& c, bool& more) {
    while (!s.split.empty()) {
        std::shared_ptr<Snapshot> snap = s.split.front();
        if (!snap->abandoned && snap->epoch == epoch_now.load()) {
            for (size_t k = snap->next_free; k < snap->chunks; ++k) {
                uint8_t want = CHUNK_FREE;
                if (snap->chunk[k].compare_exchange_strong(want, CHUNK_TAKEN)) {
                    snap->next_free = k + 1;
                    c = k;
                    more = k + 1 < snap->chunks;
                    return snap;
                }
            }
        }
        s.split.pop_front();
    }
    return nullptr;
}

// The first entry of the queue's first range that can be read ahead within
// the budget, taken as a new item before that range; null when none. more
// tells whether another could be taken after it. Under the lock.
ItemRef free_entry(Session& s, bool& more) {
    more = false;
    if (s.ahead_dirs >= s.budget_dirs || (s.ahead_dirs > 0 && s.ahead_entries >= budget_entries))
        return nullptr;
    for (auto it = s.queue.begin(); it != s.queue.end();) {
        Item& item = **it;
        if (!item.range) {
            ++it;
            continue;
        }
        const Listing& l = *item.parent->listing;
        while (item.next < l.entries.size() && !candidate(l, item.next, item.pattern)) ++item.next;
        if (item.next >= l.entries.size()) {
            // Every entry of it is taken: it goes, and stays done.
            item.parent->range_done = true;
            item.parent->range_live = false;
            item.dropped = true;
            it = s.queue.erase(it);
            continue;
        }
        auto ahead = std::make_shared<Item>();
        ahead->parent = item.parent;
        ahead->next = item.next++;
        ahead->plan = item.plan;
        ahead->at = s.queue.insert(it, ahead);
        ++s.ahead_dirs;
        more = s.ahead_dirs < s.budget_dirs && item.next < l.entries.size();
        return ahead;
    }
    return nullptr;
}

// A snapshot of the directory fd (whose fstat is st) as read now, with its
// stats to be recorded for plan (and mask), in chunks.
std::shared_ptr<Snapshot> make_snapshot(FdRef fd, ListingRef listing, unsigned epoch, uint8_t record,
                                        uint8_t plan, const std::string& mask) {
    auto snap = std::make_shared<Snapshot>();
    snap->dfd = std::move(fd);
    snap->listing = std::move(listing);
    snap->epoch = epoch;
    snap->record = record;
    snap->plan = plan;
    snap->mask = mask;
    snap->match_all = mask == "*" || mask == "*.*";
    return snap;
}

// The slots and chunks of snap; false when memory is short for them (the
// directory is then read on one thread, as if it had no read-ahead).
bool add_slots(Snapshot& snap) {
    const size_t n = snap.listing->entries.size();
    const size_t chunks = (n + chunk_entries - 1) / chunk_entries;
    snap.slots.reset(new (std::nothrow) Slot[n]);
    snap.chunk.reset(new (std::nothrow) std::atomic<uint8_t>[chunks]);
    if (!snap.slots || !snap.chunk) {
        snap.slots.reset();
        snap.chunk.reset();
        return false;
    }
    snap.chunks = chunks;
    for (size_t k = 0; k < snap.chunks; ++k) snap.chunk[k].store(CHUNK_FREE, std::memory_order_relaxed);
    return true;
}

uint8_t record_for(uint8_t plan) {
    switch (plan) {
    case PLAN_TREE: return RECORD_FULL | RECORD_WALK;
    case PLAN_SUM: return RECORD_SIZES;
    default: return RECORD_FULL;
    }
}

// Opens and reads the directory of item, a worker's job: the entry is
// looked at without following a link, opened from its parent's descriptor
// (no link followed) and taken only when what was opened is what the entry
// was; then its names are read and, for a small directory, all its stats
// made. Null when it is no directory the walk could enter.
std::shared_ptr<Snapshot> read_ahead(const Item& item, const std::string& mask, unsigned epoch) {
    const Snapshot& parent = *item.parent;
    const Listing& pl = *parent.listing;
    const char* name = pl.names.c_str() + pl.entries[item.next].first;
    const int pfd = parent.dfd->fd;
    struct stat st;
    if (::fstatat(pfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    int fd = ::openat(pfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;  // (one the lister may pass through only, it opens itself)
    auto owned = std::make_shared<const Fd>(fd);
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return nullptr;
    ListingRef l = read_listing(fd, now);
    if (!l) return nullptr;
    const uint8_t plan = item.plan;
    auto snap = make_snapshot(std::move(owned), std::move(l), epoch, record_for(plan), plan, mask);
    if (!add_slots(*snap)) return nullptr;
    // A small directory is looked at whole here; a large one in chunks,
    // the first of them here and the others by whoever comes first.
    const size_t here = snap->listing->entries.size() < big_listing ? snap->chunks : std::min<size_t>(1, snap->chunks);
    for (size_t k = 0; k < here; ++k) snap->chunk[k].store(CHUNK_TAKEN, std::memory_order_relaxed);
    for (size_t k = 0; k < here; ++k) {
        record_chunk(*snap, k);
        snap->chunk[k].store(CHUNK_DONE, std::memory_order_release);
    }
    return snap;
}

void chunk_done(Session& s, Snapshot& snap, size_t c) {
    snap.chunk[c].store(CHUNK_DONE);
    if (s.waiters.load() > 0) {
        std::lock_guard<std::mutex> g(s.m);
        s.done_cv.notify_all();
    }
}

// Puts a range for the directories below snap, from entry from on, in the
// queue at where (the walk enters them next). Under the lock.
void queue_range(Session& s, std::list<ItemRef>::iterator where, const std::shared_ptr<Snapshot>& snap,
                 size_t from, const std::string& pattern) {
    if (snap->range_live || snap->range_done || snap->plan == PLAN_NONE || s.off) return;
    auto range = std::make_shared<Item>();
    range->parent = snap;
    range->next = from;
    range->range = true;
    range->plan = snap->plan;
    range->pattern = pattern;
    range->at = s.queue.insert(where, range);
    snap->range_live = true;
    kick(s);
}

// One job under the lock's hold (lock held on entry and return): false
// when there is none.
bool work_once(Session& s, std::unique_lock<std::mutex>& lock) {
    size_t c = 0;
    bool more = false;
    std::shared_ptr<Snapshot> snap = free_chunk(s, c, more);
    ItemRef item;
    if (!snap) item = free_entry(s, more);
    if (!snap && !item) return false;
    // More is waiting: another worker gets started on it.
    if (more) kick(s);
    const unsigned epoch = epoch_now.load();
    const std::string mask = s.mask;
    unlock_and_wake(s, lock);
    if (snap) {
        record_chunk(*snap, c);
        chunk_done(s, *snap, c);
        snap.reset();
        relock(s, lock);
        return true;
    }
    std::shared_ptr<Snapshot> child = read_ahead(*item, mask, epoch);
    relock(s, lock);
    if (child && !item->dropped) {
        item->state = AHEAD_OPEN;
        item->entries = child->listing->entries.size();
        s.ahead_entries += item->entries;
        item->child = child;
        if (child->chunks > 1 && child->chunk[1].load() == CHUNK_FREE) {
            child->next_free = 1;
            s.split.push_back(child);
            kick(s);
        }
        // Its subdirectories come next in the walk, right after it.
        queue_range(s, std::next(item->at), child, 0, std::string());
    } else {
        if (!item->dropped) {
            --s.ahead_dirs;
            item->dropped = true;
            s.queue.erase(item->at);
        }
        item->state = AHEAD_FAILED;
    }
    if (s.waiters.load() > 0) s.done_cv.notify_all();
    return true;
}

// Closes the directories the lister has left (lock held on entry and
// return, given up meanwhile).
void close_left(Session& s, std::unique_lock<std::mutex>& lock) {
    std::vector<FdRef> fds;
    std::vector<std::shared_ptr<Snapshot>> snaps;
    fds.swap(s.left_fds);
    snaps.swap(s.left_snaps);
    unlock_and_wake(s, lock);
    snaps.clear();
    fds.clear();
    relock(s, lock);
}

void worker_main();

void* worker_start(void*) {
    worker_main();
    return nullptr;
}

void worker_main() {
    is_worker = true;
    Session& s = ses();
    std::unique_lock<std::mutex> lock(s.m);
    bool first = true;
    if (s.stopping && fail_next_job.exchange(false)) s.no_memory = true;  // (started only to stop)
    while (!s.stopping) {
        if (!s.left_fds.empty()) close_left(s, lock);
        bool worked = false;
        if (!s.resting && !s.off && !s.no_memory) {
            try {
                if (first && fail_next_job.exchange(false)) throw std::bad_alloc();
                first = false;
                worked = work_once(s, lock);
            } catch (const std::bad_alloc&) {
                // The lister ends the run with the memory message.
                if (!lock.owns_lock()) lock.lock();
                s.no_memory = true;
                s.done_cv.notify_all();
            }
        }
        if (!worked && !s.stopping) {
            for (; s.wakes > 0; --s.wakes) s.work_cv.notify_one();
            ++s.idle;
            s.work_cv.wait(lock);
            --s.idle;
        }
    }
}

// Decides, once per listing, how many workers it may have.
bool can_run(Session& s, int dirfd) {
    if (s.limit < 0) {
        s.limit = worker_limit(dirfd);
        s.budget_dirs = std::max<size_t>(8, std::min<size_t>(64, size_t(4 * s.limit)));
    }
    return s.limit > 0 && !s.off;
}

}  // namespace

unsigned readahead_epoch() { return epoch_now.load(std::memory_order_relaxed); }

void readahead_continued() { epoch_now.fetch_add(1); }

bool readahead_worker() { return is_worker; }

void memory_ran_short() {
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
}

bool readahead_out_of_memory() { return ses().no_memory.load(std::memory_order_relaxed); }

void readahead_dir_made() { ++ses().dirs; }

void readahead_dir_gone(HostDir& dir) {
    Session& s = ses();
    if (--s.dirs > 0) {
        if (s.limit > 0 && !s.off) {
            ListerLock g;
            if (s.threads.empty()) return;
            s.left_fds.push_back(std::move(dir.dfd));
            if (dir.snap) s.left_snaps.push_back(std::move(dir.snap));
        }
        return;
    }
    // The listing is over: no thread outlives it.
    join_all(s);
    s.left_fds.clear();
    s.left_snaps.clear();
    if (s.no_memory) {
        // A worker ran short of memory: the run ends as the lister ends it.
        s.no_memory = false;
        memory_ran_short();
    }
    std::list<ItemRef> queue;
    std::deque<std::shared_ptr<Snapshot>> split;
    {
        std::lock_guard<std::mutex> g(s.m);
        queue.swap(s.queue);
        split.swap(s.split);
        s.ahead_dirs = s.ahead_entries = 0;
        s.limit = -1;
        s.off = false;
        s.resting = false;
        s.mask.clear();
    }
}

void readahead_key_wait(bool begins) {
    Session& s = ses();
    ListerLock g;
    if (begins) {
        s.resting = true;
        // What was read before the wait is not to be shown after it.
        for (auto it = s.queue.begin(); it != s.queue.end();) it = drop(s, it);
        s.split.clear();
    } else {
        s.resting = false;
        epoch_now.fetch_add(1);
        s.work_cv.notify_all();
    }
}

void readahead_give_back_files() {
    Session& s = ses();
    {
        ListerLock g;
        if (s.threads.empty() && s.queue.empty()) return;
    }
    join_all(s);
    s.left_fds.clear();
    s.left_snaps.clear();
    {
        ListerLock g;
        s.off = true;
        for (auto it = s.queue.begin(); it != s.queue.end();) it = drop(s, it);
        s.split.clear();
    }
}

uint8_t plan_below(FindLevel level) {
    switch (level) {
    case FIND_WALK: return PLAN_TREE;
    case FIND_SIZES:
    case FIND_FULL: return PLAN_SUM;
    default: return PLAN_NONE;
    }
}

bool readahead_chunk(Snapshot& snap, size_t c) {
    std::atomic<uint8_t>& state = snap.chunk[c];
    uint8_t now = state.load(std::memory_order_acquire);
    if (now == CHUNK_DONE) return true;
    if (now == CHUNK_FREE && state.compare_exchange_strong(now, CHUNK_TAKEN)) {
        record_chunk(snap, c);
        state.store(CHUNK_DONE, std::memory_order_release);
        return true;
    }
    // A worker has it: the chunks after it that no one has taken yet are
    // done here meanwhile, then the lister waits.
    for (size_t k = c + 1; k < snap.chunks && state.load(std::memory_order_acquire) != CHUNK_DONE; ++k) {
        uint8_t free = CHUNK_FREE;
        if (!snap.chunk[k].compare_exchange_strong(free, CHUNK_TAKEN)) continue;
        record_chunk(snap, k);
        snap.chunk[k].store(CHUNK_DONE, std::memory_order_release);
    }
    Session& s = ses();
    ListerLock g;
    ++s.waiters;
    for (; s.wakes > 0; --s.wakes) s.work_cv.notify_one();
    s.done_cv.wait(g.lock, [&]() { return state.load() == CHUNK_DONE || s.no_memory.load(); });
    --s.waiters;
    return state.load() == CHUNK_DONE;
}

std::shared_ptr<Snapshot> readahead_search(const HostDir& dir, const ListingRef& listing, FindLevel level,
                                           const std::string& pattern) {
    Session& s = ses();
    uint8_t plan = dir.plan;
    if (plan == PLAN_NONE && (level == FIND_WALK || level == FIND_SIZES)) plan = plan_below(level);
    // A small directory listed on its own is read as on one thread, without
    // even asking how many threads there could be.
    if (plan == PLAN_NONE && listing->entries.size() < big_listing && !dir.snap && s.limit < 0) {
        s.mask = pattern;
        return nullptr;
    }
    if (!can_run(s, dir.fd())) return nullptr;
    if (level == FIND_BRIEF || level == FIND_FULL) {
        if (s.mask != pattern) {
            ListerLock g;
            s.mask = pattern;
        }
    }
    std::shared_ptr<Snapshot> snap = dir.snap;
    if (!snap || snap->listing != listing) {
        const bool big = listing->entries.size() >= big_listing;
        if (plan == PLAN_NONE && !big) return nullptr;
        // A snapshot of the lister's own read: with stats to be shared out
        // when it is large, else only to hang the walk's queue on.
        const uint8_t record = record_for(plan);
        snap = make_snapshot(dir.dfd, listing, readahead_epoch(), record, plan,
                             plan == PLAN_NONE || plan == PLAN_TREE ? pattern : std::string());
        if (plan == PLAN_TREE) snap->mask = s.mask;
        const bool split = big && add_slots(*snap);
        if (big && !split && plan == PLAN_NONE) return nullptr;
        dir.snap = snap;
        if (split) {
            ListerLock g;
            s.split.push_back(snap);
            kick(s);
        }
    }
    if (plan != PLAN_NONE && !snap->range_live && !snap->range_done) {
        ListerLock g;
        if (snap->plan == PLAN_NONE) snap->plan = plan;  // a large top, walked below
        queue_range(s, s.queue.begin(), snap, 0, std::string());
    }
    return snap;
}

std::shared_ptr<Snapshot> readahead_enter(const HostDir& parent, std::shared_ptr<Snapshot>& snap,
                                          const ListingRef& listing, size_t index, FindLevel level,
                                          const std::string& pattern) {
    Session& s = ses();
    if (!can_run(s, parent.fd())) return nullptr;
    const uint8_t plan = plan_below(level);
    if (plan == PLAN_NONE) return nullptr;
    if (!snap) {
        // A listing pass whose directories are summed (/Z): its remaining
        // directories are read ahead, those that match its pattern.
        snap = make_snapshot(parent.dfd, listing, readahead_epoch(), 0, plan, std::string());
        if (!parent.snap || parent.snap->listing != listing) parent.snap = snap;
    }
    ListerLock g;
    if (snap->plan == PLAN_NONE) snap->plan = plan;
    if (!snap->range_live && !snap->range_done)
        queue_range(s, s.queue.begin(), snap, index + 1, level == FIND_FULL ? pattern : std::string());
    // The directory entered, in the queue: what lies before it was passed by.
    auto it = s.queue.begin();
    for (; it != s.queue.end(); ++it) {
        const Item& item = **it;
        if (item.parent != snap) continue;
        if (!item.range && item.next == index) break;
        if (item.range && item.next <= index) {
            item.parent->range_live = true;
            (*it)->next = index + 1;
            while (s.queue.begin() != it) drop(s, s.queue.begin());
            return nullptr;  // not read ahead: the lister opens it
        }
    }
    if (it == s.queue.end()) return nullptr;
    while (s.queue.begin() != it) drop(s, s.queue.begin());
    ItemRef item = *it;
    // A worker is reading it: the lister takes on the work that no one has
    // taken meanwhile (on few CPUs it would wait with nothing to do), then
    // waits.
    while (item->state == AHEAD_TAKEN && !s.no_memory && !s.resting && !s.off && work_once(s, g.lock)) {
    }
    ++s.waiters;
    for (; s.wakes > 0; --s.wakes) s.work_cv.notify_one();
    s.done_cv.wait(g.lock, [&]() { return item->state != AHEAD_TAKEN || s.no_memory.load(); });
    --s.waiters;
    if (s.no_memory) return nullptr;
    std::shared_ptr<Snapshot> child;
    if (!item->dropped) {
        if (item->state == AHEAD_OPEN) child = item->child;
        drop(s, item->at);
        if (child) child->abandoned = false;
        kick(s);  // the budget has room again
    }
    return child;
}

void readahead_walk_on(const std::shared_ptr<Snapshot>& snap, size_t index, FindLevel level,
                       const std::string& pattern) {
    if (snap->range_live || snap->range_done || snap->plan == PLAN_NONE) return;
    Session& s = ses();
    if (s.limit <= 0 || s.off) return;
    ListerLock g;
    queue_range(s, s.queue.begin(), snap, index, level == FIND_FULL ? pattern : std::string());
}

void fail_next_worker_job() { fail_next_job = true; }

}  // namespace posix
