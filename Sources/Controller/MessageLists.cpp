/*
 * Creates the shared lists on first request, using double-checked locking so that later calls need
 * no mutex.
 */
#include "MessageLists.h"

#include <QMutexLocker>

#include <atomic>

MessageLists* MessageLists::m_Instance = nullptr;

MessageLists* MessageLists::instance()
{
    static QMutex creation;
    static std::atomic<MessageLists*> created { nullptr };
    MessageLists* lists = created.load(std::memory_order_acquire);
    if (!lists) {
        QMutexLocker lock(&creation);
        // Checked again under the lock, since another thread may have created them meanwhile.
        lists = created.load(std::memory_order_relaxed);
        if (!lists) {
            lists = new MessageLists();
            m_Instance = lists;
            created.store(lists, std::memory_order_release);
        }
    }
    return lists;
}
