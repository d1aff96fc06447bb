// The read-ahead: worker threads that read the directories a walk will
// enter before the walk gets to them, in the walk's own order
// (host/listing.h), so that the lister, on its one thread, finds each
// directory read and looked at when it needs it. It follows the plan the
// walk declared and the rules of host/walk_rules.h, as the walk does, and
// changes nothing of what is listed: the lister takes a worker's read only
// when it was made after the last key wait or stop (con_input_epoch), and
// reads every other directory itself, as on one thread.
//
// A listing's reads: each read of a tree's listing has a slot for each
// entry the walk enters (DirSlots), which says who reads that directory (a
// worker, or the lister) and holds what a worker read. The slots are
// claimed with one atomic exchange each, so the lister takes a read, or
// claims a directory to read it itself, without a lock; it waits only for
// a worker that is reading the directory it needs, as it would wait for the
// read itself on one thread. Workers find their work in a list of ranges,
// the reads whose slots are not all claimed, in the walk's order: a worker
// claims the first free slot of the first range, while the budget allows,
// and the range of a directory it has read goes right before the range it
// came from, as the walk enters its entries next. The lister never takes on
// a job of the workers: it reads only the directory it needs next, when no
// worker has it.
//
// A large directory that the lister reads (the top of any listing, or one
// no worker had) has its entries looked at by the workers and the lister
// together, a chunk of 128 each at a time, while the lister waits for it
// as it would for its own looks.
//
// Sums (/Z) are worked out whole: the size below each entry of a listing
// that the sums enter is the sum of a tree, in any order, so the workers,
// and the lister's thread for the one it needs now, read that tree's
// directories side by side, each read once, and add up what they hold.
// The sums of a listing are worked out in the listing's order, a few ahead
// of the one the walk adds up; one of them that was worked out before the
// last key wait or stop is worked out again.
//
// Nothing holds the process: no worker is waited for long. At the end of a
// walk they stop when their job is done; one whose read never answers (a
// server that hangs) keeps its thread until the process ends, which it
// does when the lister is done. Workers block every signal, make no output
// and run short of nothing that the lister needs: a worker that finds no
// memory or no file descriptor turns the read-ahead off, and the walk goes
// on on the lister's thread.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <vector>

#include "console/console.h"
#include "host/posix/internal.h"

namespace posix {

namespace {

// What a worker's thread needs: its read buffer, the stats of one
// directory, no recursion.
constexpr size_t worker_stack = 256 * 1024;
// Directories read ahead and not yet taken by the walk, at most; they
// hold their descriptors and listings meanwhile.
constexpr size_t budget_per_worker = 4;
constexpr size_t budget_most = 64;

thread_local bool is_worker = false;

// The size below one entry (index) of a listing (parent): the directories
// still to read, those being read, and what those read so far add up to.
struct Sum {
    DirReadRef parent;
    size_t index = 0;
    SumDir first;        // the directory the entry names
    unsigned epoch = 0;  // of its (re)start: reads of an older one count for nothing
    unsigned gen = 0;    // moves on at each (re)start
    std::vector<SumDir> todo;
    size_t busy = 0;     // directories being read now
    int64_t total = 0;
    bool failed = false;   // a read ran short of memory or descriptors: the walk adds it up itself
    bool dropped = false;  // the walk has passed it
    // Whether it is worked out, and whether directories wait to be read:
    // set under the lock, read without it by the lister, which looks a
    // moment before it sleeps.
    std::atomic<bool> settled{false};
    std::atomic<size_t> waiting{0};
};
using SumRef = std::shared_ptr<Sum>;

// A read whose slots are not all claimed, in the list of ranges; a range
// that is used up leaves the list, and the one after it in the list takes
// its place for the ranges that would have gone before it. A worker that
// claims a slot puts the range of what it will read in the list at once,
// empty until the read is done, so that the ranges keep the walk's order
// whichever read ends first.
struct Range;
using RangeRef = std::shared_ptr<Range>;
struct Range {
    DirReadRef parent;  // while in the list; null while its read is under way
    size_t next = 0;    // slots before it are claimed
    bool in_list = true;
    std::list<RangeRef>::iterator at;  // while in the list
    RangeRef after;                    // once out of it
};

// The entries of one large directory that the lister reads, looked at by
// the workers and the lister together, a chunk each at a time.
struct Chunks {
    int fd = -1;
    const Plan* plan = nullptr;
    DirRead* dir = nullptr;
    const std::vector<unsigned char>* types = nullptr;
    size_t named = 0;
    size_t n = 0, next = 0;  // entries; the first not yet handed out
    size_t pending = 0;      // chunks being looked at
    std::vector<std::vector<Ident>> idents;  // of each chunk
    std::vector<uint8_t> failed;             // a worker found no memory for it
};
constexpr size_t chunk_entries = 128;
constexpr size_t chunked_from = 1024;

struct Session {
    std::mutex m;
    std::condition_variable work_cv;  // idle workers wait for work
    std::condition_variable done_cv;  // the lister waits for a worker's read
    Plan plan;
    std::list<RangeRef> ranges;
    Chunks* chunks = nullptr;  // the lister's, while it waits for them
    // The reads of used-up ranges, which may hold reads ahead, so that a
    // lack of descriptors can find every read held ahead; looked at only,
    // never kept for it.
    std::deque<std::weak_ptr<DirRead>> used;
    // The sums the walk will add up, in its order, and the listing whose
    // entries' sums are made next (from entry sums_next on).
    std::deque<SumRef> sums;
    DirReadRef sums_of;
    size_t sums_next = 0;
    size_t sums_most = 8;
    int limit = 0;       // workers this walk may have
    int workers = 0;     // started and not ended
    int idle = 0;
    std::atomic<int> idle_seen{0};  // idle, for the lister's look without the lock
    int taken = 0;       // jobs under way
    // Slots claimed by workers and not yet taken by the walk.
    std::shared_ptr<std::atomic<long>> ahead = std::make_shared<std::atomic<long>>(0);
    long budget = 8;
    bool spins = false;  // every thread has a CPU: the lister may look on before it sleeps
    std::atomic<bool> stopping{false};  // the walk is over
    std::atomic<bool> off{false};       // no more reading ahead in this walk
    bool lister_waits = false;          // on done_cv: a worker that ends a job tells it
    unsigned woken_at = 1;              // the epoch workers were last set going in (the lister's)
    bool fresh = false;  // made for the walk's top, whose walk has not begun yet (the lister's)
};
using SessionRef = std::shared_ptr<Session>;

SessionRef current;  // the lister's thread only

// Workers alive in the process, of any walk, for the wait at its end,
// and the threads of those that ended, to be joined: a thread that has
// said it ends still runs its last steps, and the process must not end
// (nor a sanitizer look at its threads) while one does.
std::mutex live_m;
std::condition_variable live_cv;
int live = 0;
// Never freed: a worker that a server held may still end after the
// process's last destructors have run.
std::vector<pthread_t>& ended = *new std::vector<pthread_t>;

// Joins the threads of the workers that have ended: each is past its last
// lock, so a join waits for its last steps only.
void join_ended() {
    std::vector<pthread_t> gone;
    {
        std::lock_guard<std::mutex> g(live_m);
        gone.swap(ended);
    }
    for (pthread_t t : gone) ::pthread_join(t, nullptr);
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

// The CPUs the process may run on.
int cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Workers for a walk whose top is the directory dirfd: one fewer than the
// CPUs the process may run on (the lister is one), but at least three, and
// none on one CPU. One worker alone only keeps pace with the lister on a
// tree of small directories (on 2 CPUs it took as long as one thread;
// three took a sixth less). On a file system where each look waits for a
// server (FUSE, NFS, SMB), four a CPU up to 16: measured on bindfs, 8
// threads on 2 CPUs took a seventh of the time 2 took, and beyond 16
// nothing was gained on 15 CPUs. QTHREADS=n asks for n threads in all, the
// lister's included.
int worker_limit(int dirfd) {
    if (const char* v = std::getenv("QTHREADS")) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 1) return int(std::min(n, 256L)) - 1;
    }
    const int cpus = cpu_count();
    if (cpus <= 1) return 0;
    struct statfs fs;
    if (::fstatfs(dirfd, &fs) == 0 && remote_fs(long(fs.f_type))) return std::max(cpus - 1, std::min(4 * cpus, 16));
    return std::max(cpus - 1, 3);
}

bool enters_any(const DirRead& read) {
    for (const Listed& e : read.listing.entries)
        if (e.flags & LISTED_ENTERS) return true;
    return false;
}

// Gives read the slots of the entries the walk enters: those of a listing
// of a tree (the sums' directories are read by the sums).
void make_slots(const Session& s, DirRead& read) {
    if (!s.plan.tree || read.what != ReadFor::listing || read.idents.empty() || !read.fd) return;
    auto slots = std::make_unique<DirSlots>();
    slots->slot = std::make_unique<DirSlot[]>(read.idents.size());
    slots->n = read.idents.size();
    slots->ahead = s.ahead;
    read.slots = std::move(slots);
}

// Puts the range of read at the front of the list (where the lister's own
// reads go: everything in the list comes after it in the walk). Under the
// lock.
void add_range(Session& s, const DirReadRef& read) {
    if (!read->slots) return;
    auto r = std::make_shared<Range>();
    r->parent = read;
    r->at = s.ranges.insert(s.ranges.begin(), r);
}

// Takes range it out of the list. Under the lock.
std::list<RangeRef>::iterator leave_list(Session& s, std::list<RangeRef>::iterator it, bool used_up) {
    const RangeRef held = *it;  // the list's is the last hold but for a job's
    Range& r = *held;
    r.in_list = false;
    auto next = s.ranges.erase(it);
    if (next != s.ranges.end()) r.after = *next;
    if (used_up && r.parent) {
        s.used.push_back(r.parent);
        while (!s.used.empty() && s.used.front().expired()) s.used.pop_front();
        if (s.used.size() > size_t(4 * s.budget)) {
            // Gone out of the walk's order: swept now and then.
            s.used.erase(std::remove_if(s.used.begin(), s.used.end(),
                                        [](const std::weak_ptr<DirRead>& u) { return u.expired(); }),
                         s.used.end());
        }
    }
    r.parent.reset();
    return next;
}

void* worker_start(void* arg);

// A worker more, when the walk may have one; false when none could be
// started. Under the lock.
bool start_worker(Session& s, const SessionRef& self) {
    if (s.workers >= s.limit || s.stopping || s.off) return false;
    if (s.workers == 0) {
        // Each thread allocates from an arena of its own, where the
        // allocator's lock would otherwise be every read's; but an arena
        // reserves 64 MB of addresses, and under a limit of the address
        // space those are what the lister's own table may need: there
        // workers allocate from the arena the lister does.
        struct rlimit as;
        const bool limited = ::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
        ::mallopt(M_ARENA_MAX, limited ? 1 : s.limit + 1);
    }
    pthread_attr_t attr;
    join_ended();
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, worker_stack);
    // The worker starts with every signal blocked: signals reach the
    // lister's thread alone.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    auto* ref = new (std::nothrow) SessionRef(self);
    {
        std::lock_guard<std::mutex> g(live_m);
        ++live;
    }
    pthread_t t;
    bool ok = ref != nullptr && ::pthread_create(&t, &attr, worker_start, ref) == 0;
    if (!ok) {
        std::lock_guard<std::mutex> g(live_m);
        --live;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::pthread_attr_destroy(&attr);
    if (!ok) {
        delete ref;
        return false;
    }
    // Named here, before anyone can look: a worker that has not run yet is
    // a worker all the same.
    ::pthread_setname_np(t, "q read-ahead");
    ++s.workers;
    return true;
}

// (Re)starts sum x in epoch: from its first directory, with nothing added
// up. Under the lock.
void restart(Sum& x, unsigned epoch) {
    x.todo.clear();
    x.todo.push_back(x.first);
    x.busy = 0;
    x.total = 0;
    x.failed = false;
    ++x.gen;
    x.epoch = epoch;
    x.settled = false;
    x.waiting = 1;
}

void drop_sum(Sum& x) {
    x.dropped = true;
    x.todo.clear();  // and the descriptors its directories hold
    x.settled = true;
    x.waiting = 0;
}

// Makes the sums of the listing sums_of, from entry sums_next on, while
// fewer than sums_most wait. Under the lock.
void fill_sums(Session& s, unsigned epoch) {
    while (s.sums_of && s.sums.size() < s.sums_most) {
        const DirRead& r = *s.sums_of;
        const size_t n = r.listing.entries.size();
        size_t i = s.sums_next;
        while (i < n && !(r.listing.entries[i].flags & LISTED_ENTERS)) ++i;
        if (i >= n || !r.fd) {
            s.sums_of.reset();
            break;
        }
        s.sums_next = i + 1;
        auto x = std::make_shared<Sum>();
        x->parent = s.sums_of;
        x->index = i;
        x->first.parent = r.fd;
        x->first.name = r.listing.name(i);
        if (!ident_of(r, i, x->first.dev, x->first.ino)) continue;  // the walk enters it not
        restart(*x, epoch);
        s.sums.push_back(std::move(x));
    }
}

// The walk has taken read: the sums of its entries come next. Under the
// lock.
void sums_from(Session& s, const DirReadRef& read, unsigned epoch) {
    if (!s.plan.sums || read->what != ReadFor::listing) return;
    for (const SumRef& x : s.sums) drop_sum(*x);
    s.sums.clear();
    s.sums_of = read;
    s.sums_next = 0;
    fill_sums(s, epoch);
}

// The next directory of a sum for a worker: of the first sum (in the
// walk's order) that has one waiting. Under the lock.
SumRef take_sum_dir(Session& s, unsigned epoch, SumDir& dir, unsigned& gen) {
    if (s.stopping || s.off || (epoch & 1)) return nullptr;
    for (const SumRef& x : s.sums) {
        if (x->epoch != epoch || x->failed || x->todo.empty()) continue;
        dir = std::move(x->todo.back());
        x->todo.pop_back();
        x->waiting = x->todo.size();
        ++x->busy;
        gen = x->gen;
        return x;
    }
    return nullptr;
}

// Reads dir for a sum: what it adds in sum, the directories below it that
// the sum enters in dirs; 0, or the errno of what kept it from being read.
int read_sum_dir(const SumDir& dir, const std::atomic<bool>* stop, int64_t& sum, std::vector<SumDir>& dirs) {
    try {
        const int fd = open_sum_dir(dir);
        if (fd < 0) return errno;
        return read_for_sum(std::make_shared<const Fd>(fd), sum, dirs, stop);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// Ends the read of a directory of sum x (of its generation gen): what it
// added, and the directories below it, go to the sum; the number of those
// directories. Under the lock.
size_t end_sum_dir(Session& s, Sum& x, unsigned gen, int64_t sum, std::vector<SumDir>& dirs, int err) {
    --s.taken;
    if (x.dropped || gen != x.gen) return 0;
    --x.busy;
    const size_t more = dirs.size();
    if (err == EMFILE || err == ENFILE || err == ENOMEM) {
        s.off = true;  // short: the lister goes on alone
        x.failed = true;
        x.todo.clear();
    } else {
        x.total += sum;
        for (SumDir& d : dirs) x.todo.push_back(std::move(d));
    }
    x.waiting = x.todo.size();
    if (x.failed || (x.todo.empty() && x.busy == 0)) x.settled = true;
    return x.failed ? 0 : more;
}

// True when there is work that a worker could take now. Under the lock.
bool more_work(const Session& s) {
    if (s.stopping || s.off) return false;
    for (const SumRef& x : s.sums)
        if (!x->todo.empty() && !x->failed) return true;
    return !s.ranges.empty() && *s.ahead < s.budget;
}

// Gets the work there is done: one more worker started, or true when an
// idle one is to be woken (by the caller, once the lock is let go: a
// worker woken under it would only wait for it). Under the lock.
bool more_hands(Session& s, const SessionRef& self) {
    if ((s.idle == 0 && s.workers >= s.limit) || !more_work(s)) return false;
    if (s.idle > 0) return true;
    start_worker(s, self);
    return false;
}

// A listing's directory for a worker to read: slot k of parent, entry
// index, and the range its read gets in the list.
struct SlotJob {
    RangeRef range;
    DirReadRef parent;
    size_t k = 0, index = 0;
};

// Claims the first free slot of the first range, while the budget allows.
// Under the lock.
bool take_slot(Session& s, unsigned epoch, SlotJob& job) {
    if (s.stopping || s.off || (epoch & 1) || *s.ahead >= s.budget) return false;
    for (auto it = s.ranges.begin(); it != s.ranges.end();) {
        Range& r = **it;
        if (!r.parent) {
            ++it;  // its read is under way
            continue;
        }
        DirRead& p = *r.parent;
        if (p.passed) {
            it = leave_list(s, it, false);
            continue;
        }
        DirSlots& sl = *p.slots;
        while (r.next < sl.n && sl.slot[r.next].state.load(std::memory_order_acquire) != SLOT_FREE) ++r.next;
        if (r.next >= sl.n) {
            it = leave_list(s, it, true);
            continue;
        }
        const size_t k = r.next++;
        uint8_t free = SLOT_FREE;
        if (!sl.slot[k].state.compare_exchange_strong(free, SLOT_WORKER)) continue;  // the lister's now
        ++*s.ahead;
        job.range = std::make_shared<Range>();
        job.range->at = s.ranges.insert(it, job.range);
        job.parent = r.parent;
        job.k = k;
        job.index = p.idents[k].index;
        return true;
    }
    return false;
}

// Entries looked at between two looks at whether the walk is over.
constexpr size_t look_chunk = 64;

// Reads entry index of parent for a listing by plan: null when it cannot
// be opened or is no longer the directory that was listed (errno tells),
// or the walk is over meanwhile.
DirReadRef read_entry(const Session& s, const DirRead& parent, size_t index, const Plan& plan) {
    int fd = open_entered(parent, index);
    if (fd < 0) return nullptr;
    auto read = std::make_shared<DirRead>();
    read->fd = std::make_shared<const Fd>(fd);
    thread_local std::vector<unsigned char> types;
    read_names(fd, read->listing, types);
    const size_t n = read->listing.entries.size(), named = named_entry(plan, *read);
    for (size_t b = 0; b < n; b += look_chunk) {
        if (s.stopping.load(std::memory_order_relaxed)) return nullptr;
        look_entries(fd, plan, *read, types, named, b, std::min(n, b + look_chunk), read->idents);
    }
    // A directory the walk enters nothing of is done with its descriptor.
    if (!enters_any(*read)) read->fd.reset();
    return read;
}

// Puts what a worker read (null when it could not) in its slot, for the
// lister, which may take it at once, and its entries in the range kept for
// them. A read that no longer matters (the walk is over, or the
// read-ahead off) goes. Under the lock.
void publish(Session& s, const SlotJob& job, DirReadRef read, unsigned epoch) {
    DirSlot& slot = job.parent->slots->slot[job.k];
    if (job.range->in_list) {
        if (read && read->slots && !s.stopping && !s.off)
            job.range->parent = read;
        else
            leave_list(s, job.range->at, false);
    }
    if (read && !s.stopping && !s.off) {
        slot.result = std::move(read);
        slot.epoch = epoch;
        slot.state.store(SLOT_DONE, std::memory_order_release);
    } else {
        --*s.ahead;
        slot.state.store(SLOT_LEFT, std::memory_order_release);
    }
}

// At the end of the process, the workers that are not held are let end
// first, so that nothing runs while the process goes (a sanitizer's last
// checks); one that a server holds is waited for a moment only, and the
// parent of a walk's own process, told the exit already, is told that the
// process is held.
void let_workers_end() {
    bool held = false;
    {
        std::unique_lock<std::mutex> lock(live_m);
        held = !live_cv.wait_for(lock, std::chrono::milliseconds(500), []() { return live == 0; });
    }
    if (held) own_process_held();
    join_ended();
}

// The next chunk of the lister's large directory: its first entry. Under
// the lock.
bool take_chunk(Session& s, size_t& begin) {
    Chunks* c = s.chunks;
    if (!c || c->next >= c->n) return false;
    begin = c->next;
    c->next += chunk_entries;
    ++c->pending;
    return true;
}

// Looks at the chunk of c from entry begin on; false when there was no
// memory for it.
bool look_at_chunk(Chunks& c, size_t begin) {
    try {
        look_entries(c.fd, *c.plan, *c.dir, *c.types, c.named, begin, std::min(c.n, begin + chunk_entries),
                     c.idents[begin / chunk_entries]);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A worker: ends the job it did and takes the next one in one hold of the
// lock, and reads with the lock let go. A chunk of the lister's large
// directory comes first (the lister waits for it), then a directory of a
// sum: the sums of a listing come before the directories below it in the
// walk.
void worker_main(const SessionRef& self) {
    is_worker = true;
    open_gives_up_at_limit = true;
    Session& s = *self;
    std::unique_lock<std::mutex> lock(s.m);
    bool listing = false;  // a listing's directory was read
    SlotJob job;
    DirReadRef read;
    SumRef sum;
    SumDir dir;
    unsigned gen = 0;
    int64_t added = 0;
    std::vector<SumDir> below;
    int err = 0;
    unsigned job_epoch = 0;
    Chunks* chunk = nullptr;
    size_t chunk_at = 0;
    while (!s.stopping) {
        bool tell = false;
        size_t wake = 0;
        if (chunk) {
            --s.taken;
            if (err) chunk->failed[chunk_at / chunk_entries] = 1;
            if (--chunk->pending == 0 && chunk->next >= chunk->n) tell = s.lister_waits;
            chunk = nullptr;
        }
        if (listing) {
            listing = false;
            --s.taken;
            if (err == EMFILE || err == ENFILE || err == ENOMEM) s.off = true;  // short: the lister goes on alone
            wake = read && read->slots && !s.off ? read->slots->n : 0;
            publish(s, job, std::move(read), job_epoch);
            read.reset();
            job = SlotJob();
            tell = s.lister_waits;
        }
        if (sum) {
            wake = end_sum_dir(s, *sum, gen, added, below, err);
            sum.reset();
            tell = s.lister_waits;
        }
        const unsigned epoch = con_input_epoch();
        if (take_chunk(s, chunk_at)) chunk = s.chunks;
        if (!chunk) sum = take_sum_dir(s, epoch, dir, gen);
        if (!chunk && !sum) listing = take_slot(s, epoch, job);
        job_epoch = epoch;
        if (!chunk && !sum && !listing) {
            if (tell) s.done_cv.notify_all();
            ++s.idle;
            s.idle_seen = s.idle;
            s.work_cv.wait(lock);
            --s.idle;
            s.idle_seen = s.idle;
            continue;
        }
        ++s.taken;
        // Each directory more is work for one more worker.
        wake = std::min<size_t>(wake > 0 ? wake - 1 : 0, size_t(s.idle));
        if (wake == 0 && more_hands(s, self)) wake = 1;
        const Plan plan = s.plan;
        lock.unlock();
        if (tell) s.done_cv.notify_all();
        for (; wake > 0; --wake) s.work_cv.notify_one();
        err = 0;
        if (chunk) {
            if (!look_at_chunk(*chunk, chunk_at)) err = ENOMEM;
        } else if (sum) {
            added = 0;
            below.clear();
            err = read_sum_dir(dir, &s.stopping, added, below);
            dir = SumDir();
        } else {
            try {
                read = read_entry(s, *job.parent, job.index, plan);
                if (!read) err = errno;
                else make_slots(s, *read);
            } catch (const std::bad_alloc&) {
                read.reset();
                err = ENOMEM;
            }
        }
        lock.lock();
    }
    if (listing) {
        --s.taken;
        publish(s, job, nullptr, job_epoch);
    }
    if (chunk) {
        --s.taken;
        if (err) chunk->failed[chunk_at / chunk_entries] = 1;
        --chunk->pending;
    }
    if (sum) end_sum_dir(s, *sum, gen, added, below, err);
    --s.workers;
    if (s.lister_waits) s.done_cv.notify_all();
}

void* worker_start(void* arg) {
    SessionRef* ref = static_cast<SessionRef*>(arg);
    SessionRef self = std::move(*ref);
    delete ref;
    worker_main(self);
    self.reset();
    std::lock_guard<std::mutex> g(live_m);
    // With no room to note it the thread is left unjoined, which only
    // keeps its stack until the process ends.
    try {
        ended.push_back(::pthread_self());
    } catch (const std::bad_alloc&) {
    }
    if (--live == 0) live_cv.notify_all();
    return nullptr;
}

// True while entry index of parent still names the directory it named
// when parent was read.
bool still_named(const DirRead& parent, size_t index) {
    uint64_t dev = 0, ino = 0;
    struct stat st;
    return ident_of(parent, index, dev, ino) &&
           ::fstatat(parent.fd->fd, parent.listing.name(index), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino;
}

// Sets the workers going again after a key wait or a stop: the sums worked
// out before it are worked out again; true when the idle workers are to
// be woken (once the lock is let go). Under the lock.
bool after_wait(Session& s, unsigned epoch, const SessionRef& self) {
    if (s.woken_at == epoch || (epoch & 1)) return false;
    s.woken_at = epoch;
    for (const SumRef& x : s.sums)
        if (x->epoch != epoch) restart(*x, epoch);
    if (s.idle > 0) return true;
    if (s.workers == 0) more_hands(s, self);
    return false;
}

// How long the lister looks for a worker's read to end before it sleeps
// until it is told: a directory's read takes about as long, and a thread
// put to sleep and woken may take longer to run again.
constexpr auto look_for = std::chrono::microseconds(100);

// Waits a moment, without the lock, until done() holds; true when it came.
// With a CPU of its own the lister looks on; where the workers wait for
// CPUs, it gives its CPU to one between two looks.
template <class Done>
bool wait_a_moment(const Session& s, Done done) {
    const auto until = std::chrono::steady_clock::now() + look_for;
    for (unsigned n = 1;; ++n) {
        if (done()) return true;
        if (!s.spins) {
            ::sched_yield();
            if (std::chrono::steady_clock::now() >= until) return false;
            continue;
        }
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// Waits a moment for sum x to be worked out or to have a directory to
// read.
bool spin_until_sum(const Session& s, const Sum& x) {
    return wait_a_moment(s, [&]() {
        return x.settled.load(std::memory_order_acquire) || x.waiting.load(std::memory_order_acquire) > 0;
    });
}

// Waits a moment for slot's read to end.
bool spin_until_read(const Session& s, const DirSlot& slot) {
    return wait_a_moment(s, [&]() { return slot.state.load(std::memory_order_acquire) != SLOT_WORKER; });
}

// The slot of entry index of read; null when it has none.
DirSlot* slot_of(const DirRead& read, size_t index) {
    if (!read.slots) return nullptr;
    const size_t k = ident_at(read, index);
    return k < read.slots->n ? &read.slots->slot[k] : nullptr;
}

}  // namespace

DirSlots::~DirSlots() {
    // The reads never taken leave the budget.
    for (size_t k = 0; k < n; ++k)
        if (slot[k].state.load(std::memory_order_relaxed) == SLOT_DONE) --*ahead;
}

bool readahead_worker() { return is_worker; }

namespace {

// A session of workers for a walk by plan whose top is the directory
// dirfd: null on one CPU or with QTHREADS=1.
SessionRef open_session(int dirfd, const Plan& plan) {
    const int limit = worker_limit(dirfd);
    if (limit <= 0) return nullptr;
    // The wait at the end comes after the parent of the walk's own process
    // has been told (its handler is registered after this one).
    static bool waits_at_exit = false;
    if (!waits_at_exit) {
        waits_at_exit = true;
        std::atexit(let_workers_end);
    }
    // The workers run in a process that nothing waits for.
    own_process();
    auto s = std::make_shared<Session>();
    s->plan = plan;
    s->limit = limit;
    s->budget = long(std::min(budget_most, std::max<size_t>(8, budget_per_worker * size_t(limit))));
    s->sums_most = size_t(s->budget);
    // A lister that looks for a read to end while a worker waits for its
    // CPU only keeps that read from ending.
    s->spins = limit < cpu_count();
    s->woken_at = con_input_epoch();
    return s;
}

}  // namespace

bool readahead_look(int dirfd, const Plan& plan, DirRead& dir, const std::vector<unsigned char>& types,
                    size_t named) {
    const size_t n = dir.listing.entries.size();
    if (n < chunked_from || is_worker) return false;
    if (!current) {
        // The walk's top, read before its walk begins: the walk takes these
        // workers on.
        current = open_session(dirfd, plan);
        if (!current) return false;
        current->fresh = true;
    }
    Session& s = *current;
    if (s.off || s.stopping) return false;
    Chunks c;
    c.fd = dirfd;
    c.plan = &plan;
    c.dir = &dir;
    c.types = &types;
    c.named = named;
    c.n = n;
    c.idents.resize((n + chunk_entries - 1) / chunk_entries);
    c.failed.assign(c.idents.size(), 0);
    std::unique_lock<std::mutex> lock(s.m);
    s.chunks = &c;
    while (s.workers < s.limit && start_worker(s, current)) {
    }
    const bool wake = s.idle > 0;
    lock.unlock();
    if (wake) s.work_cv.notify_all();
    // The lister's share: the chunks nobody has taken.
    lock.lock();
    for (size_t b; take_chunk(s, b);) {
        lock.unlock();
        look_entries(dirfd, plan, dir, types, named, b, std::min(n, b + chunk_entries), c.idents[b / chunk_entries]);
        lock.lock();
        --c.pending;
    }
    s.lister_waits = true;
    s.done_cv.wait(lock, [&]() { return c.pending == 0; });
    s.lister_waits = false;
    s.chunks = nullptr;
    lock.unlock();
    // What a worker had no memory for, the lister does itself, where a
    // lack of memory is the program's.
    for (size_t k = 0; k < c.idents.size(); ++k) {
        if (!c.failed[k]) continue;
        c.idents[k].clear();
        look_entries(dirfd, plan, dir, types, named, k * chunk_entries, std::min(n, (k + 1) * chunk_entries),
                     c.idents[k]);
    }
    for (std::vector<Ident>& part : c.idents) dir.idents.insert(dir.idents.end(), part.begin(), part.end());
    return true;
}

void readahead_begin(const DirReadRef& top, const Plan& plan) {
    SessionRef s;
    if (current && current->fresh) {
        s = current;
        s->fresh = false;
    } else {
        readahead_end();
    }
    if ((!plan.tree && !plan.sums) || !top->fd || !enters_any(*top)) return;
    if (!s) s = open_session(top->fd->fd, plan);
    if (!s) return;
    std::lock_guard<std::mutex> g(s->m);
    make_slots(*s, *top);
    add_range(*s, top);
    sums_from(*s, top, s->woken_at);
    more_hands(*s, s);  // no worker is idle yet: one is started
    current = s;
}

void readahead_end() {
    if (!current) return;
    SessionRef s = std::move(current);
    {
        std::lock_guard<std::mutex> g(s->m);
        s->stopping = true;
        for (const SumRef& x : s->sums) drop_sum(*x);
        s->sums.clear();
        s->sums_of.reset();
        while (!s->ranges.empty()) leave_list(*s, s->ranges.begin(), false);
        s->used.clear();
    }
    s->work_cv.notify_all();
}

bool readahead_take(const DirRead& parent, size_t index, DirReadRef& read) {
    read.reset();
    if (!current) return false;
    Session& s = *current;
    const unsigned epoch = con_input_epoch();
    if (s.woken_at != epoch) {
        std::unique_lock<std::mutex> lock(s.m);
        const bool wake = after_wait(s, epoch, current);
        lock.unlock();
        if (wake) s.work_cv.notify_all();
    }
    DirSlot* slot = slot_of(parent, index);
    if (!slot) return false;
    // Claimed by the lister when nobody has it: it reads it itself.
    uint8_t state = SLOT_FREE;
    if (slot->state.compare_exchange_strong(state, SLOT_LEFT)) return false;
    if (state == SLOT_WORKER && !spin_until_read(s, *slot)) {
        std::unique_lock<std::mutex> lock(s.m);
        s.lister_waits = true;
        s.done_cv.wait(lock, [&]() { return slot->state.load() != SLOT_WORKER; });
        s.lister_waits = false;
    }
    if (slot->state.load(std::memory_order_acquire) != SLOT_DONE) return false;
    DirReadRef got = std::move(slot->result);
    const unsigned made = slot->epoch;
    slot->state.store(SLOT_TAKEN, std::memory_order_relaxed);
    const long left = --*s.ahead;
    // Room in the budget again: idle workers go on once half of it is free.
    const bool wake = s.idle_seen.load(std::memory_order_relaxed) > 0 && left <= s.budget / 2;
    // A worker's read is taken only while the name still holds the
    // directory that was read: what the lister would enter now.
    const bool ok = made == con_input_epoch() && still_named(parent, index);
    if (!ok) got->passed = true;
    if (wake || (ok && s.plan.sums)) {
        std::unique_lock<std::mutex> lock(s.m);
        if (ok) sums_from(s, got, made);
        const bool more = s.idle > 0 && more_work(s);
        lock.unlock();
        if (more) s.work_cv.notify_all();
    }
    if (ok) read = std::move(got);
    return ok;
}

void readahead_read_here(const DirReadRef& read) {
    if (!current) return;
    Session& s = *current;
    make_slots(s, *read);
    std::unique_lock<std::mutex> lock(s.m);
    // Its entries come next in the walk, its sums first.
    add_range(s, read);
    sums_from(s, read, con_input_epoch());
    const bool wake = (s.idle > 0 || s.workers == 0) && more_hands(s, current);
    lock.unlock();
    if (wake) s.work_cv.notify_one();
}

bool readahead_sum(const DirRead& parent, size_t index, int64_t& sum) {
    if (!current) return false;
    Session& s = *current;
    const SessionRef self = current;
    std::unique_lock<std::mutex> lock(s.m);
    const unsigned epoch = con_input_epoch();
    bool wake_all = after_wait(s, epoch, self);
    auto leave = [&](bool ok) {
        lock.unlock();
        if (wake_all) s.work_cv.notify_all();
        return ok;
    };
    if (s.off || s.stopping) return leave(false);
    // The sum of the entry; those before it are of entries the walk has
    // passed.
    while (!s.sums.empty() && s.sums.front()->parent.get() == &parent && s.sums.front()->index < index) {
        drop_sum(*s.sums.front());
        s.sums.pop_front();
    }
    if (s.sums.empty() || s.sums.front()->parent.get() != &parent || s.sums.front()->index != index) {
        // Not made yet: made now, if the listing is the one whose sums come.
        if (s.sums_of.get() != &parent) return leave(false);
        for (const SumRef& x : s.sums) drop_sum(*x);
        s.sums.clear();
        s.sums_next = index;
        fill_sums(s, epoch);
        if (s.sums.empty() || s.sums.front()->index != index) return leave(false);
    }
    const SumRef x = s.sums.front();
    fill_sums(s, epoch);
    if (s.idle > 0) wake_all = true;
    else more_hands(s, self);
    // The lister reads the sum's directories too, as it would alone, and
    // waits for the workers' reads of it to end.
    SumDir dir;
    std::vector<SumDir> below;
    for (;;) {
        if (x->failed || x->dropped) break;
        const unsigned now = con_input_epoch();
        if (x->epoch != now) {
            // A stop came meanwhile: what was read before it counts for nothing.
            restart(*x, now);
            continue;
        }
        if (!x->todo.empty()) {
            dir = std::move(x->todo.back());
            x->todo.pop_back();
            x->waiting = x->todo.size();
            ++x->busy;
            ++s.taken;
            const unsigned gen = x->gen;
            lock.unlock();
            if (wake_all) s.work_cv.notify_all();
            wake_all = false;
            int64_t added = 0;
            below.clear();
            const int err = read_sum_dir(dir, nullptr, added, below);
            dir = SumDir();
            lock.lock();
            const size_t more = end_sum_dir(s, *x, gen, added, below, err);
            if (more > 1 && s.idle > 0) wake_all = true;
            continue;
        }
        if (x->busy == 0) break;
        lock.unlock();
        if (wake_all) s.work_cv.notify_all();
        wake_all = false;
        const bool came = spin_until_sum(s, *x);
        lock.lock();
        if (!came) {
            s.lister_waits = true;
            s.done_cv.wait(lock, [&]() { return x->failed || x->dropped || !x->todo.empty() || x->busy == 0; });
            s.lister_waits = false;
        }
    }
    // Worked out while the entry named the directory it names now: what
    // the lister would add up now.
    const bool ok = !x->failed && !x->dropped && still_named(parent, index);
    sum = x->total;
    if (!s.sums.empty() && s.sums.front() == x) s.sums.pop_front();
    drop_sum(*x);
    fill_sums(s, con_input_epoch());
    if (s.idle > 0 && more_work(s)) wake_all = true;
    return leave(ok);
}

void readahead_give_back_files() {
    if (!current) return;
    Session& s = *current;
    std::unique_lock<std::mutex> lock(s.m);
    s.off = true;
    for (const SumRef& x : s.sums) drop_sum(*x);
    s.sums.clear();
    s.sums_of.reset();
    // The reads under way end first (the read-ahead being off, they keep
    // nothing); then every read held ahead goes with its descriptor.
    s.lister_waits = true;
    s.done_cv.wait(lock, [&]() { return s.taken == 0; });
    s.lister_waits = false;
    auto give_back = [&](DirRead& p) {
        if (!p.slots) return;
        for (size_t k = 0; k < p.slots->n; ++k) {
            DirSlot& slot = p.slots->slot[k];
            if (slot.state.load() != SLOT_DONE) continue;
            slot.result->passed = true;
            slot.result.reset();
            slot.state = SLOT_LEFT;
            --*s.ahead;
        }
    };
    for (const RangeRef& r : s.ranges)
        if (r->parent) give_back(*r->parent);
    for (const std::weak_ptr<DirRead>& u : s.used)
        if (DirReadRef p = u.lock()) give_back(*p);
    while (!s.ranges.empty()) leave_list(s, s.ranges.begin(), false);
    s.used.clear();
}

}  // namespace posix
