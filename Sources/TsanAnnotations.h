#pragma once
// Qt's mutexes synchronise through futexes inside the Qt library, where ThreadSanitizer does
// not see them. Our lockers tell it about each hold, so that it checks our data against the
// locks that really guard it. Without the sanitizer the annotations compile to nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define VELKOR_TSAN_ACQUIRE(p) __tsan_acquire(const_cast<void*>(static_cast<const void*>(p)))
#define VELKOR_TSAN_RELEASE(p) __tsan_release(const_cast<void*>(static_cast<const void*>(p)))
#else
#define VELKOR_TSAN_ACQUIRE(p) ((void)(p))
#define VELKOR_TSAN_RELEASE(p) ((void)(p))
#endif

// A scoped hold of a QMutex or QRecursiveMutex, announced to ThreadSanitizer; like
// QMutexLocker, it can be unlocked early and locked again. A const mutex may be given: reading
// guarded fields needs the lock as much as writing them.
template<typename Mutex>
class AnnotatedLocker
{
public:
    explicit AnnotatedLocker(const Mutex* mutex)
        : m_mutex(const_cast<Mutex*>(mutex))
    {
        relock();
    }
    ~AnnotatedLocker() { unlock(); }
    void unlock()
    {
        if (!m_locked)
            return;
        VELKOR_TSAN_RELEASE(m_mutex);
        m_mutex->unlock();
        m_locked = false;
    }
    void relock()
    {
        if (m_locked)
            return;
        m_mutex->lock();
        VELKOR_TSAN_ACQUIRE(m_mutex);
        m_locked = true;
    }
    AnnotatedLocker(const AnnotatedLocker&) = delete;
    AnnotatedLocker& operator=(const AnnotatedLocker&) = delete;

private:
    Mutex* m_mutex;
    bool m_locked = false;
};
