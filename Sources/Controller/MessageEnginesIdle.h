#pragma once
// The report that the message traffic as a whole has ended: no unit has a message queued or in
// flight, whichever engine owned the last one. An engine reports its own idleness (isIdle) only
// when one of its own messages ended the traffic (answered, or failed on its last time-out);
// whoever waits for every engine listens here instead. Every engine lives in the GUI thread, and
// so does this report.

#include <QObject>

class MessageEnginesIdle : public QObject
{
    Q_OBJECT

public:
    static MessageEnginesIdle* instance();

    // Called by the engine that found every list empty.
    void report() { emit allIdle(); }

signals:
    void allIdle();

private:
    MessageEnginesIdle() = default;
};
