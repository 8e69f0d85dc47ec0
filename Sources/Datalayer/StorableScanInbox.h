#pragma once
// The receiving end of the folder scans of a list that takes their records: a child of the
// list, at which the scans' announcements arrive queued (connected with the inbox as context),
// and nothing else of the list. A list that goes away closes its inbox first: every scan it
// follows is waited for, what the scans announced and still waits here is delivered (the
// receiving slots free those records while closing() is true; nobody else holds them), and the
// scans' prototypes are deleted, so nothing of a scan outlives its list. Lives in the list's
// thread; implemented in Storable.cpp.

#include <QList>
#include <QObject>
#include <QPointer>

class Storable;

class StorableScanInbox : public QObject
{
public:
    explicit StorableScanInbox(QObject* list);

    // The prototype's scan, started with scanForFilesAndLoadParallel(true) after its signals
    // were connected to this inbox (the prototype deletes itself once its scan has ended).
    void follow(Storable* prototype);
    // Called by the list's destructor; from here on closing() is true.
    void close();
    bool closing() const { return isClosing; }

private:
    QList<QPointer<Storable>> scans;
    bool isClosing = false;
};
