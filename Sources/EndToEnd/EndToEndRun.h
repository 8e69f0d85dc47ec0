#pragma once
// Runs the steps of an end-to-end script once the main screen is loaded, one after the other,
// each through the same invokable calls the edition's screen makes for it, and writes one line
// per step to standard output: "E2E <step> ok <detail>" or "E2E <step> failed <reason>". After a
// failed step the rest is skipped; the run ends with "E2E end ok" or "E2E end failed" and the
// program stays up. Made only when "VELKOR_E2E_SCRIPT" names a file; with "VELKOR_E2E_SHOT_DIR"
// the main window is saved there as a PNG file after every step.

#include "EndToEndScript.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class Measurement;
class Velkor;

class EndToEndRun : public QObject
{
    Q_OBJECT
public:
    EndToEndRun(Velkor* velkor, const QList<EndToEndStep>& steps, const QString& shotDir, QObject* parent = nullptr);

    // A started run when "VELKOR_E2E_SCRIPT" is set and not empty; null otherwise.
    static EndToEndRun* startFromEnvironment(Velkor* velkor);
    void start();

private:
    void nextStep();
    // Ends the open step with its line, the screenshot, and the next step (or the end).
    void finishStep(bool ok, const QString& text);
    void poll();
    // The step's limit: its SECONDS from now (record: after its recording).
    void armTimeout(qint64 ms);

    void beginWaitUnits(const EndToEndStep& step);
    void beginKit(const EndToEndStep& step);
    void beginRecord(const EndToEndStep& step);
    void beginUpload();
    void beginProcess(const EndToEndStep& step);
    void beginExport();
    void beginSync();
    void beginFirmwareUpdate();

    void startMirvoRecording(const EndToEndStep& step);
    void startKevroRecording(const EndToEndStep& step);
    void stopRecording();
    bool kevroEdition() const;
    // The running edition (EndToEndRunDalt.cpp): the athlete, the run with its splits, the
    // processing of the run.
    bool daltEdition() const;
    void beginDaltKit(const EndToEndStep& step);
    void startDaltRecording(const EndToEndStep& step);
    void takeDaltSplit(const QString& copyId, const QString& text);
    void beginDaltProcess(int processor);
    // Every unit of the recording online and idle.
    bool unitsIdle() const;
    QString uploadDetail() const;
    void takeScreenshot(const QString& stepName);
    static void writeLine(const QString& line);

    Velkor* velkor;
    QList<EndToEndStep> steps;
    QString shotDir;
    int index = -1;
    bool stepOpen = false;
    bool anyFailed = false;
    QTimer pollTimer;
    QElapsedTimer stepClock;
    qint64 stepLimitMs = 0;
    // Checked on every poll while the step is open; ends the step itself when it is done.
    std::function<void()> stepPoll;
    // What the open step waits for, added to its time-out report.
    std::function<QString()> stepWaitsFor;
    QList<QMetaObject::Connection> stepConnections;

    QPointer<Measurement> measurement;
    QList<quint64> units;
    QSet<quint64> pendingUnits;
    QString kitId;
    qint64 recordingStartedMs = -1;
    bool stopSent = false;
    qint64 lastStateRequestMs = 0;
    QMap<QString, QPair<qint64, QDateTime>> filesBefore;
};
