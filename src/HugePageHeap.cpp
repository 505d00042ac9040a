// SPDX-License-Identifier: MIT
#include "HugePageHeap.h"

#include <fcntl.h>
#include <time.h>
#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
// The heap's growth is steered through glibc's top pad; elsewhere nothing is done.
#if defined(__GLIBC__) && defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
#define TESSALOOM_HUGE_PAGE_HEAP 1
#endif

#include <charconv>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

const std::size_t CHugePageHeap::HUGE_PAGE_SIZE;
constexpr std::int64_t CHugePageHeap::SLOW_HUGE_PAGE_NANOSECONDS;

#ifdef TESSALOOM_HUGE_PAGE_HEAP
namespace {

// glibc's default top pad, what a process has unless it changed it.
const int kDefaultTopPad = 128 * 1024;
// Larger rooms are left to the heap's own growth beyond this.
const std::size_t kMaxRoom = std::size_t(1) << 30;
// Below glibc's threshold for a block mapped on its own, so that it comes
// from the heap, whose top it grows when no free block holds it.
const std::size_t kProbeSize = 64 * 1024;
const int kMaxProbes = 16;

// The top pad is the process's, and loads' threads raise it at once: the
// largest raise holds until the last of them ends.
std::mutex g_padMutex;
int g_padRaises = 0;
int g_raisedPad = 0;

bool raiseTopPad(int pad) {
    const std::lock_guard<std::mutex> lock(g_padMutex);
    if (g_padRaises > 0 && pad <= g_raisedPad) {
        ++g_padRaises;
        return true;
    }
    if (::mallopt(M_TOP_PAD, pad) == 0) return false;
    g_raisedPad = pad;
    ++g_padRaises;
    return true;
}

void lowerTopPad() {
    const std::lock_guard<std::mutex> lock(g_padMutex);
    if (--g_padRaises > 0) return;
    g_raisedPad = 0;
    ::mallopt(M_TOP_PAD, kDefaultTopPad);
}

std::string readProcessMaps() {
    std::string text;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got <= 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

struct SMapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string_view permissions;
    std::string_view name; // empty for anonymous memory
};

// One line of /proc/self/maps: "begin-end perms offset device inode name".
bool parseMapping(std::string_view line, SMapping& mapping) {
    const char* p = line.data();
    const char* const end = p + line.size();
    std::from_chars_result parsed = std::from_chars(p, end, mapping.begin, 16);
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != '-') return false;
    parsed = std::from_chars(parsed.ptr + 1, end, mapping.end, 16);
    if (parsed.ec != std::errc()) return false;
    std::string_view rest(parsed.ptr, static_cast<std::size_t>(end - parsed.ptr));
    std::string_view fields[5];
    for (std::string_view& field : fields) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            field = std::string_view();
            rest = std::string_view();
            continue;
        }
        rest.remove_prefix(start);
        const std::size_t stop = rest.find(' ');
        field = rest.substr(0, stop);
        rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
    }
    mapping.permissions = fields[0];
    mapping.name = fields[4];
    return true;
}

// The end of the heap memory that address lies in: the mapping holding it,
// the process's "[heap]" or an anonymous one (a thread's heap), and the
// reserved, not yet accessible rest of that heap right after it. 0 when
// address lies in no such mapping.
std::uintptr_t heapEnd(std::uintptr_t address) {
    const std::string maps = readProcessMaps();
    std::string_view text(maps);
    std::uintptr_t end = 0;
    while (!text.empty()) {
        const std::size_t stop = text.find('\n');
        const std::string_view line = text.substr(0, stop);
        text = stop == std::string_view::npos ? std::string_view() : text.substr(stop + 1);
        SMapping mapping;
        if (!parseMapping(line, mapping)) continue;
        if (end != 0) {
            if (mapping.begin == end && mapping.name.empty() && mapping.permissions.substr(0, 3) == "---")
                end = mapping.end;
            break;
        }
        if (address < mapping.begin || address >= mapping.end) continue;
        if (!mapping.name.empty() && mapping.name != "[heap]") return 0;
        end = mapping.end;
    }
    return end;
}

// The thread's own processor time: a fault's cost, without the time the
// thread was not running.
std::int64_t threadNanoseconds() {
    timespec now;
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace
#endif

namespace {

#if defined(TESSALOOM_HUGE_PAGE_HEAP) && defined(MADV_POPULATE_WRITE) && defined(MADV_NOHUGEPAGE)
// Faults in [first, sure) a huge page at a time (nothing is written: the
// pages read as zeros, as fresh memory does). The end of the first page that
// took slowNanoseconds or longer, or 0 when none did or a page could not be
// faulted in (which ends the loop as well).
std::uintptr_t faultInUntilSlow(std::uintptr_t first, std::uintptr_t sure, std::int64_t slowNanoseconds) {
    for (std::uintptr_t page = first; page < sure; page += CHugePageHeap::HUGE_PAGE_SIZE) {
        const std::int64_t start = threadNanoseconds();
        if (::madvise(reinterpret_cast<void*>(page), CHugePageHeap::HUGE_PAGE_SIZE, MADV_POPULATE_WRITE) != 0) return 0;
        if (threadNanoseconds() - start >= slowNanoseconds) return page + CHugePageHeap::HUGE_PAGE_SIZE;
    }
    return 0;
}

// Leaves [rest, last) to small pages and faults in [rest, filled) at once (a
// quarter cheaper than page by page as the blocks or the arrays reach it);
// false, and nothing faulted in, where the advice failed.
bool leaveToSmallPages(std::uintptr_t rest, std::uintptr_t filled, std::uintptr_t last) {
    if (rest >= last || ::madvise(reinterpret_cast<void*>(rest), last - rest, MADV_NOHUGEPAGE) != 0) return false;
    if (rest < filled) ::madvise(reinterpret_cast<void*>(rest), filled - rest, MADV_POPULATE_WRITE);
    return true;
}
#endif

} // namespace

void CHugePageHeap::faultInOrGiveUp(std::uintptr_t first, std::uintptr_t sure, std::uintptr_t last,
                                    std::int64_t slowNanoseconds) {
#if defined(TESSALOOM_HUGE_PAGE_HEAP) && defined(MADV_POPULATE_WRITE) && defined(MADV_NOHUGEPAGE)
    const std::uintptr_t rest = faultInUntilSlow(first, sure, slowNanoseconds);
    if (rest == 0) return;
    // The rest comes in small pages, as without the advice.
    if (leaveToSmallPages(rest, sure, last)) m_advised = static_cast<std::size_t>(rest - first);
    m_gaveUp = true;
#else
    (void)first;
    (void)sure;
    (void)last;
    (void)slowNanoseconds;
#endif
}

void faultInHugePagesWhileCheap(const void* begin, std::size_t bytes, bool& gaveUp, std::int64_t slowNanoseconds) {
#if defined(TESSALOOM_HUGE_PAGE_HEAP) && defined(MADV_POPULATE_WRITE) && defined(MADV_NOHUGEPAGE)
    const std::uintptr_t mask = CHugePageHeap::HUGE_PAGE_SIZE - 1;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + mask) & ~mask;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~mask;
    if (begin == nullptr || last <= first) return;
    const std::uintptr_t rest = gaveUp ? first : faultInUntilSlow(first, last, slowNanoseconds);
    if (rest == 0) return;
    leaveToSmallPages(rest, last, last);
    gaveUp = true;
#else
    (void)begin;
    (void)bytes;
    (void)gaveUp;
    (void)slowNanoseconds;
#endif
}

CHugePageHeap::CHugePageHeap(std::size_t bytes, std::int64_t slowNanoseconds)
    : m_padRaised(false), m_advised(0), m_gaveUp(false) {
#ifdef TESSALOOM_HUGE_PAGE_HEAP
    if (bytes < LEAST_ROOM) return;
    const std::size_t room = bytes < kMaxRoom ? bytes : kMaxRoom;
    // The heap's next growth makes room for all of it at once.
    if (!raiseTopPad(static_cast<int>(room + HUGE_PAGE_SIZE))) return;
    m_padRaised = true;
    // A probe taken from the top grows the heap; one that a free block held
    // leaves it as it is, and the next probe is taken.
    void* probes[kMaxProbes];
    int taken = 0;
    std::uintptr_t after = 0;
    std::uintptr_t end = 0;
    while (taken < kMaxProbes) {
        void* const probe = std::malloc(kProbeSize);
        if (probe == nullptr) break;
        probes[taken++] = probe;
        after = reinterpret_cast<std::uintptr_t>(probe) + kProbeSize;
        end = heapEnd(after);
        if (end == 0 || end - after >= room) break;
    }
    // They stay in the heap: the raised pad keeps most of its top from being
    // trimmed, but glibc may still give back the last probe's pages, so the
    // heap's end is read again (advice past it would fail as a whole).
    while (taken > 0) std::free(probes[--taken]);
    if (end == 0) return;
    end = heapEnd(after - 1);
    if (end == 0) return;
    const std::uintptr_t mask = HUGE_PAGE_SIZE - 1;
    const std::uintptr_t first = (after + mask) & ~mask;
    const std::uintptr_t wanted = after + room + HUGE_PAGE_SIZE;
    const std::uintptr_t last = (wanted < end ? wanted : end) & ~mask;
    if (last <= first) return;
    if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0) return;
    m_advised = static_cast<std::size_t>(last - first);
    // The part the load is sure to fill is faulted in now, one huge page at
    // a time, while each page's cost can still decide the rest.
    const std::uintptr_t sure = (after + room / 9 * 8) & ~mask;
    faultInOrGiveUp(first, sure < last ? sure : last, last, slowNanoseconds);
#else
    (void)bytes;
    (void)slowNanoseconds;
#endif
}

CHugePageHeap::~CHugePageHeap() {
#ifdef TESSALOOM_HUGE_PAGE_HEAP
    if (m_padRaised) lowerTopPad();
#endif
}
