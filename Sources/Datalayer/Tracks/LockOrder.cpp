#include "LockOrder.h"

#include "Log/LoggingCategories.h"

#include <atomic>

namespace {

#ifdef NDEBUG
std::atomic<bool> s_checking { false };
#else
std::atomic<bool> s_checking { true };
#endif
std::atomic<quint64> s_violations { 0 };

struct Held
{
    const void* mutex;
    LockOrder::Level level;
};

// Locks this thread holds through the ordered lockers, innermost last. Depth is small: the
// four levels plus recursive re-entries.
struct HeldStack
{
    static constexpr int kMax = 64;
    Held entries[kMax];
    int depth = 0;
};
thread_local HeldStack t_held;

} // namespace

namespace LockOrder {

bool checking()
{
    return s_checking.load(std::memory_order_relaxed);
}

void setChecking(bool on)
{
    s_checking.store(on, std::memory_order_relaxed);
}

quint64 violations()
{
    return s_violations.load(std::memory_order_relaxed);
}

void willLock(const void* mutex, Level level, const char* where)
{
    if (!checking())
        return;
    HeldStack& h = t_held;
    bool reentry = false;
    Level highest = Registry;
    bool any = false;
    for (int i = 0; i < h.depth; ++i) {
        if (h.entries[i].mutex == mutex)
            reentry = true;
        if (!any || h.entries[i].level > highest)
            highest = h.entries[i].level;
        any = true;
    }
    if (!reentry && any && highest > level) {
        s_violations.fetch_add(1, std::memory_order_relaxed);
        qCCritical(vkLock) << " Lock order violated in" << where << ": level" << int(level) << "taken while holding level"
                           << int(highest);
    }
    if (h.depth < HeldStack::kMax)
        h.entries[h.depth] = { mutex, level };
    ++h.depth;
}

void didUnlock(const void* mutex)
{
    HeldStack& h = t_held;
    if (h.depth == 0)
        return; // taken while checking was off
    // Remove the innermost entry of this mutex (locks need not be released in reverse order).
    for (int i = qMin(h.depth, int(HeldStack::kMax)) - 1; i >= 0; --i) {
        if (h.entries[i].mutex == mutex) {
            for (int k = i; k + 1 < qMin(h.depth, int(HeldStack::kMax)); ++k)
                h.entries[k] = h.entries[k + 1];
            --h.depth;
            return;
        }
    }
    if (h.depth > HeldStack::kMax)
        --h.depth;
}

} // namespace LockOrder
