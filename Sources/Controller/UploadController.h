#pragma once
// Moves recordings from the units' flash into host measurements. For every unit that takes part
// in an upload it reads the unit's measurement table, keeps the unit's waiting uploads (served
// newest first), runs at most one upload per unit, and for each upload reads the recording's
// header page and then its data pages, whose samples the measurement controller's sinks write
// into the host measurement of the same id. Progress and speed go to NotificationHub every
// 100 ms while data pages arrive.
//
// A unit whose measurement table cannot be read (every try gave no page, the unit refused, or the
// read was dropped unanswered) has its waiting uploads ended as aborted and is named as a failed
// unit; its next upload reads the table anew.
//
// Every upload that starts ends exactly once: uploadDone when every data page up to the stop
// page arrived and the unit's track list was saved (the unit is then marked uploaded), or
// uploadAborted for every other end (invalid header, unit lost, retries used up, a refused page
// read, cancel), which keeps what was read and leaves the unit not uploaded. A unit that failed
// while others still upload is named in a report of progress -1; when the last upload of the
// round ends, the round closes with "all uploads done" (1) when every unit delivered; at -4
// (kRoundEndedIncomplete: first line the end's title, then its lines) with "Upload incomplete",
// the units uploaded and those not, each with why, when some did; and at -2 with the failed
// units, one a line, each with why, when none did. A cancel ends the round at -4 with
// "Upload aborted" and what it kept: the units uploaded, those stopped before complete (what was
// read stays) and those not uploaded. A later upload of the same unit and measurement clears the unit's data first and
// reads the recording again from its first data page.
//
// Units of the measurement that are not connected when an upload is asked for are named among
// the round's failures ("... is not connected"), so that the round's end says they were not
// uploaded; when no unit could be asked, the upload fails at once naming them. A unit whose
// upload request, once sent, has gone unanswered for the silence notice time is named in the
// progress report's second line ("... does not answer") until it answers again. A unit that sent
// nothing at all through a whole answer time of its data pages (or six in a row of its table
// read, a minute) is gone: that request fails then, without its further retries, and so does one whose retries ran out while
// the unit was silent; that unit's upload ends as failed ("... stopped answering"), while the
// other units go on. A unit of a football match that holds no recording of the match
// (its shins are not asked to record) is no failure: it is named as such, and a round in which no
// unit held anything and none failed ends "nothing to upload" (progress -3) with those names.
//
// Lives in the GUI thread with all its messages (the data pages are parsed there anyway); the
// controller keeps no pointer to a message it handed to the engine beyond a guarded one that
// tells whether the message still exists.

#include "Controller/AppController.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMultiMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

class Kit;
class Measurement;
class ProcessorController;
class RecordController;
class SetupController;

class UploadController : public AppController
{
    Q_OBJECT

public:
    static constexpr int progressReportIntervalMs = 100;
    // The progress value of a round's end that is neither a success nor a failure of all units.
    static constexpr double kRoundEndedIncomplete = -4.0;

    // The last sample number a unit's upload keeps of a measurement of that length (ms), the
    // unit numbering its samples from the start at `rate`: the one at the stop. What a unit
    // recorded after the stop (its clock ran apart, the stop reached it late, or it missed the
    // stop) stays out, so that a measurement never holds samples past its stored stop.
    static quint32 lastSampleAtStop(qint64 lengthMs, qint64 rate);
    // While data pages arrive the chunk registry makes a release pass this often (ms) besides
    // its own ones: the chunks an upload has filled and saved leave memory within about a
    // second instead of piling up until the registry's next pass (some 100 MB at the pace of a
    // USB upload).
    static constexpr int uploadChunkReleaseIntervalMs = 500;

    // The requests' timings of an upload; tests shorten them. A retry time of 0 keeps the
    // message's own (table 10000 ms, header 3000 ms, data pages 120000 ms); each request is
    // sent at most 20 times either way.
    struct Timing
    {
        quint32 tableRetryMs = 0;
        quint32 headerRetryMs = 0;
        quint32 pagesRetryMs = 0;
        // A unit whose upload request waited this long for an answer is named as not answering.
        int silenceNoticeMs = 10000;
    };

    struct upload
    {
        quint64 measurementID = 0;
        float progress = 0.0f;
        quint64 run = 0; // which start of an upload this is
    };

    UploadController(DeviceManager* devManager, MeasurementController* measurementController,
                     RecordController* recordController, ProcessorController* processorController);
    ~UploadController() override;

    void setSetupController(SetupController* controller) { setupController = controller; }
    void setTiming(const Timing& t);
    // The names of the units whose upload request has waited longer than the silence notice.
    QStringList silentUnits() const;

    // The progress report as it would be sent now: overall progress and speed in kB/s.
    float overallProgress() const;
    double currentSpeed() const;
    bool progressReportRunning() const { return progressReportTimer.isActive(); }
    bool chunkReleaseRunning() const { return chunkReleaseTimer.isActive(); }
    int numberOfRunningUploads() const { return activeUploads.size(); }
    int numberOfWaitingUploads() const { return pendingUploads.size(); }

public slots:
    void uploadMeasurement(Measurement* measurement);
    void uploadKevroMeasurement(Measurement* measurement, bool forceUpload);
    void uploadTelbaneMeasurement(Measurement* measurement);
    void uploadKit(quint64 measurementID, Kit* kit);
    void cancelAllUploads(Measurement* measurement);
    void uploadMatFromDevice(quint64 deviceSerial);
    void scheduleUpload(quint64 deviceId, quint64 measurementId);
    void deviceMATcomplete(quint64 deviceSerial, QMap<quint64, QPair<quint32, quint32>> measurementsOnDevice);
    bool CheckPendingUploads(quint64 deviceSerial);
    bool uploadMeasurementFromDevice(quint64 deviceSerial, quint64 measurementID);
    void uploadMeasurementNoData(quint64 deviceSerial, quint64 measurementID);
    // Ends the unit's running upload when it is that measurement (as completed) and starts the
    // unit's next waiting upload.
    void removeFromActiveUploads(quint64 deviceSerial, quint64 measurementID);
    void uploadPageDone(quint64 deviceSerial, quint64 measurementID, quint32 Address, float progress);
    void refreshDeviceState(quint64 deviceSerial, quint64 measurementID);
    void uploadMATfromAllDevices();
    void getLastAddress();
    void deleteAllDataBlocks();

signals:
    void uploadDone(quint64 deviceSerial, quint64 measurementID);
    void uploadAborted(quint64 deviceSerial, quint64 measurementID);
    void abortAllUploadMessages();

protected slots:
    void reportProgressToGUI();

protected:
    // One page's data rate into the speed statistics (the fraction is dropped at each addition).
    void countPageRate(double kBytesPerSecond);

    QMultiMap<quint64, quint64> pendingUploads;
    QMap<quint64, upload> activeUploads;
    QMap<quint64, upload> completedUploads;
    QTimer progressReportTimer;
    double averageUploadSpeed = 0.0;
    quint64 speedAverageCounter = 0;
    quint64 speedAverageSum = 0;

private slots:
    // What is left of an upload that ended early: what was read is saved and released.
    void cleanupAbortedUpload(quint64 deviceSerial, quint64 measurementID);

private:
    struct Run
    {
        quint64 serial = 0;
        quint64 measurementID = 0;
        // The message whose end ends the upload (the data pages, or the header of a recording
        // without data pages); null once the engine released it.
        QPointer<Message> finisher;
        // A request of the upload failed while the unit was silent.
        bool unanswered = false;
    };

    Message* matUploader(quint64 serial);
    // The unit's table read ended without its table (`unanswered`: the unit went silent): its
    // waiting uploads end as aborted.
    void tableReadFailed(quint64 serial, bool unanswered);
    Message* headerUploader(quint64 serial, Measurement* record, quint64 run);
    Message* dataUploader(quint64 serial, Measurement* record, quint64 run);
    // Queues the unit's table read and its waiting upload when the unit is online; true then.
    // `name` is how the round's reports call the unit (its label when empty); a unit that
    // `mayHoldNothing` is not failed when it holds no recording of the measurement.
    bool queueUnitUpload(quint64 serial, quint64 measurementID, const QString& name = QString(),
                         bool mayHoldNothing = false);
    QString unitName(quint64 serial) const;
    // The unit's upload request has waited longer than the silence notice for an answer; a
    // request that fails then has failed by going unanswered (not by refusals or bad pages).
    bool isSilent(quint64 serial) const;
    // The unit's upload request was sent or answered: its wait for an answer starts anew.
    void unitAnswered(quint64 serial);
    // The unit has no upload request left: it no longer waits for one.
    void unitIdle(quint64 serial);
    void watchSilence();
    // The progress report's text: "Upload in Progress", and the units that do not answer.
    QString progressText() const;
    // The single end of one started upload; a second report of the same run does nothing.
    void endUpload(quint64 run, bool receivedEveryPage);
    // Upload runs whose last message was released without reporting (another engine flushed
    // the unit's queue) end as aborted.
    void endLostUploads();
    void startProgressReport();
    // A unit's upload of this round failed: named at -1 while others go on, else the round ends.
    // `reason` (with %1 for the unit's name) replaces the bare name when given.
    void reportFailedUnit(quint64 serial, const QString& reason = QString());
    // After a round's units were asked: `offline` names those that could not be; with none
    // asked (`queued` 0) the upload fails at once naming them, else the round's end names them.
    void reportUnasked(int queued, const QStringList& offline);
    // The round's end when nothing is left waiting or running.
    void endRoundWhenIdle();
    // The round's last report (see the class comment), then the round's bookkeeping is cleared.
    void reportRoundEnd();
    void endRound();

    RecordController* recordController = nullptr;
    ProcessorController* processorController = nullptr;
    SetupController* setupController = nullptr;
    QElapsedTimer timing;
    QMap<quint64, Run> runs;
    quint64 nextRun = 0;
    // The units whose upload failed since the round's first upload, and those uploaded.
    QStringList roundFailures;
    QStringList roundStored;
    // The units of this round that hold no recording where none was asked for.
    QStringList roundNothingHeld;
    // Per unit: its name in the reports, whether it may hold nothing, since when its upload
    // request waits for an answer, and the units last reported as not answering.
    QMap<quint64, QString> unitNames;
    QSet<quint64> mayHoldNothing;
    QMap<quint64, QElapsedTimer> awaiting;
    QStringList reportedSilent;
    QTimer silenceWatch;
    Timing requestTiming;
    int roundSuccesses = 0;
    quint64 roundsEnded = 0;
    bool cancelling = false;
    // Runs with the progress report.
    QTimer chunkReleaseTimer;
};
