#pragma once
// What a controller needs of the processing road to have a host measurement processed and to
// learn when processing is over: one request, whose future ends with that request's run, and one
// end signal of whatever processing ends. The processor controller implements it; the set-up
// controller's magnetometer calibration waits for the future of its own request.
//
// Lives in the GUI thread; allProcessingsFinished() is emitted there.

#include <QFuture>
#include <QObject>
#include <QString>

class ProcessingRequests : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ProcessingRequests() override = default;

    // Starts a processing of the host measurement with that id by the processor `processorId`;
    // kitString names the kit or unit to process (empty: every kit or unit of the measurement).
    // The future tracks the task on the pool; it is finished at once when nothing ran there.
    virtual QFuture<void> processMeasurement(quint64 measurementId, quint16 processorId, bool liveMode = false,
                                             bool forceProcess = false, QString kitString = QString()) = 0;

signals:
    // The current processing has ended (live processing: each live pass that reports its end,
    // and the end of live mode).
    void allProcessingsFinished();
};
