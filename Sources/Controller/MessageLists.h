#pragma once
// The per-unit message lists that every message engine (AppController and its subclasses)
// serves: for each unit serial the queue of messages waiting to be sent, the messages sent and
// awaiting their answer, and the listening messages fed with the unit's raw bytes. Because all
// engines share them, a unit has at most one request in flight whichever engine queued it.
//
// The maps are touched only from the GUI thread; the three recursive mutexes are offered for
// callers that would need them, no engine takes them.

#include <QList>
#include <QMap>
#include <QMutex>

class Message;

class MessageLists
{
public:
    using ListMap = QMap<quint64, QList<Message*>*>;

    static MessageLists* instance();

    ListMap* getActiveMessageList() { return &activeMessageList; }
    ListMap* getScheduledMessageList() { return &scheduledMessageList; }
    ListMap* getListeningMessageList() { return &listeningMessageList; }
    QMutex* getActiveMessageMutex() { return &activeMessageMutex; }
    QMutex* getScheduledMessageMutex() { return &scheduledMessageMutex; }
    QMutex* getListeningMessageMutex() { return &listeningMessageMutex; }

private:
    MessageLists() = default;

    ListMap activeMessageList;
    ListMap scheduledMessageList;
    ListMap listeningMessageList;
    QMutex activeMessageMutex { QMutex::Recursive };
    QMutex scheduledMessageMutex { QMutex::Recursive };
    QMutex listeningMessageMutex { QMutex::Recursive };

    static MessageLists* m_Instance;
};
