#pragma once
// Brings the connected units to the newest firmware image of the update server, or flashes an
// image file chosen by hand. Driven by the software-update dialog: enabled while it is open, it
// reports every second how many connected units are outdated; start() reboots the units of the
// run one by one (every 3000 ms) into their USB bootloader, starts one bootloader link per
// bootloader port (USBcommunication), reports the mean progress and ends the run when the units
// are back.
//
// The newest image is fetched without blocking the thread (checkForUpdate; checking holds while
// it runs, and its end reports the outdated units at once); a stalled server ends the fetch after
// the downloader's transfer time-out, naming the failure (downloadFailureText).
//
// Nothing downloaded is flashed unchecked: the index's last line must name an image of this
// edition's unit model, the image is stored under a temporary name and kept only when it is not
// empty and matches the "<image>.sha256" digest the server publishes beside it. A link that
// fails is dropped and the port tried again while it is present, at most three times per run;
// a bootloader that does not answer the serial query is asked again at each poll for as long as
// a rebooted unit is waited for (a minute), then left.
//
// A unit whose part fails leaves the run while the other units go on: its state query before the
// reboot unanswered through its retries, or not answered within a minute of the unit's turn
// (the query may wait behind the unit's other requests, each with its own retries, or be asked
// again after a drop) ("stopped answering before the reboot"), its bootloader
// not answering within a minute of the reboot ("no answer from its bootloader"; the same words
// when the unit's link stayed after the reboot and the unit went silent on it: "stopped
// answering before the reboot"), or its port's links used up (the link's reason). Once every
// unit of the run is flashed and back or has failed, or after ten minutes without progress, the
// run ends; with a failure, "Update failed" follows with one line per unit of the run that was
// not flashed, with its serial and why (failureText).
//
// A unit that records (or waits to record, or has paused its recording) is not updated: a restart
// into the bootloader would end its recording. The check leaves it out of the outdated units and
// says why (recordingUnitsText); before a unit of a run is rebooted, its own answer to a state
// query decides. Once the unit is idle again, the check offers it again.

#include "Controller/AppController.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class FileDownloader;
class GetState;
class USBcommunication;

class FirmwareUpdater : public AppController
{
    Q_OBJECT
    // Why outdated units are left out: they record. Empty when none is.
    Q_PROPERTY(QString recordingUnitsText READ getRecordingUnitsText NOTIFY recordingUnitsChanged)
    // Why the last download of the newest image failed (the server not reached, the image
    // refused); empty when it succeeded or the server offers no image for this unit model.
    Q_PROPERTY(QString downloadFailureText READ getDownloadFailureText NOTIFY downloadFailureChanged)
    // The newest image is being fetched.
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)
public:
    enum updateTask { UPDATER_IDLE = 0, UPDATER_UPDATING = 1, UPDATER_REBOOTING = 2 };
    Q_ENUM(updateTask)

    // USB identifiers of a unit's bootloader port.
    static constexpr quint16 kBootloaderVendor = 0x10C4;
    static constexpr quint16 kBootloaderProduct = 0x8B43;
    static constexpr int REBOOT_BOOTLOADER = 1;
    static constexpr int kMaxAttemptsPerPort = 3;

    // The run's timings; tests shorten them.
    struct Timing
    {
        int pollMs = 1000;
        int reportMs = 50;
        int rebootMs = 3000;
        qint64 stallMs = 600000;  // a run without any progress for this long has failed
        // Retry time of the state query before a unit's reboot (sent 20 times at most).
        int answerRetryMs = 3000;
        // How long a rebooted unit's bootloader may take to answer the serial query.
        qint64 bootloaderWaitMs = 60000;
        // How long a unit may leave the state query before its reboot unanswered, from its turn.
        qint64 stateAnswerWaitMs = 60000;
    };

    FirmwareUpdater(DeviceManager* devManager, MeasurementController* measurementController);
    ~FirmwareUpdater() override;

    void setTiming(const Timing& timing);

    Q_INVOKABLE void checkUpdatableDevices();
    // Starts fetching the index and the newest image of the update server and returns at once;
    // nothing new starts while a fetch runs. Its end reports the outdated units (while enabled).
    Q_INVOKABLE void checkForUpdate();
    // The same, waiting for the fetch's end (in a local event loop); true when an image was fetched.
    Q_INVOKABLE bool downloadLatestFirmware();
    bool isChecking() const { return checking; }
    Q_INVOKABLE QString getUpdateRevision();
    Q_INVOKABLE bool setManualUpdateFile(QString file);

    double numberOfDevices() const { return double(updateProcesses.size()); }
    QString fwRevisionToFilename(quint64 revision) const;
    void checkIfAllDevicesRebooted();
    int getNumberOfDevicesInBootloader() const;
    // The bootloader ports present now: listed USB ports with the bootloader's identifiers and
    // the paths of "Updater/ExtraBootloaderPorts" that exist, less those held as unit links.
    QStringList bootloaderPorts() const;

    updateTask getCurrentTask() const { return currentTask; }
    // The run as one line for a log or a report: task, units still to update, and per port its
    // progress, link and attempts ("task 1; units a1000001; /dev/pts/4 0.50 link attempts 1").
    QString describeRun() const;
    quint64 getCurrentFwRevision() const { return currentFwRevision; }
    // A unit in this state records, waits to record or has paused a recording.
    static bool isRecordingState(int state);
    QString getRecordingUnitsText() const;
    QString getDownloadFailureText() const { return downloadFailure; }

public slots:
    void setEnabled(bool enable);
    void setAutomatic(bool automatic);
    void start();
    void reportProgress(QString port, double progress);
    void pollingTasks();
    void listAndFlashDevicesInBootloader();
    void startUpdate(QString portName);
    bool downloadFile(QUrl url, QUrl saveAs);
    void reportProgressToGUI();
    void rebootNextDeviceToBootloader();
    void UpdateDone(QString portName);
    void UpdateFailed(QString portName);

signals:
    void fwUpdateAvailable();
    void networkErrorHappened();
    void recordingUnitsChanged();
    void downloadFailureChanged();
    void checkingChanged();

private:
    // Asks the bootloader on the port for the unit's serial ("s") without blocking the thread
    // (the answer of a unit arrives through this thread's events, as does a simulator's);
    // continueUpdate() follows with the serial, 0 when nothing (or too much) came.
    void readSerialFromBootloader(const QString& portName);
    void continueUpdate(const QString& portName, quint64 serial);
    // Creates the bootloader link for the port.
    void startLink(const QString& portName, const QString& file);
    // The steps of a fetch: the index, the image (under a temporary name) and its digest; each
    // step's end decides the next one, the last one checks the image and gives it its name.
    enum class FetchStep { Index, Image, Digest };
    void fetch(FetchStep step, const QUrl& url, const QUrl& saveAs);
    void fetchEnded(bool ok);
    void indexFetched();
    void imageFetched();
    void digestFetched(bool ok);
    // Notes why the step failed, unless the server has no such file.
    void noteFetchFailure();
    void endCheck();
    void setDownloadFailure(const QString& text);
    void endRun(bool failed);
    void deleteLinks();
    // Reboots the unit into its bootloader once it has answered that it does not record; a
    // recording unit leaves the run instead (holdBack).
    void rebootWhenIdle(quint64 serial);
    void holdBack(quint64 serial);
    // The unit's part of the run failed for `why`: it leaves the run, which ends once nothing
    // else is left to wait for.
    void unitFailed(quint64 serial, const QString& why);
    // Rebooted units whose bootloader has not answered within the wait fail, and so do units
    // whose state query before the reboot has not been answered within its wait.
    void checkBootloaderWaits();
    void checkStateAnswerWaits();
    void setRecordingUnits(const QList<quint64>& serials);
    // The units of the run not flashed, one line each: "Unit <serial>: <why>" (in a manual run,
    // whose ports are not matched to units, "Port <name>: <why>" for each failed port).
    QString failureText() const;

    updateTask currentTask = UPDATER_IDLE;
    bool automaticUpdate = true;
    quint64 currentFwRevision = 0;
    QString downloadFailure;
    bool checking = false;
    FileDownloader* fetcher = nullptr;
    FetchStep fetchStep = FetchStep::Index;
    QString fetchName;
    quint64 fetchRevision = 0;
    QByteArray fetchDigest;
    QList<quint64> devicesAutomaticUpdate;
    QList<quint64> devicesUpdating;
    // Outdated units left out because they record: found by the last check, or by the state
    // query of the run under way.
    QList<quint64> devicesRecording;
    qint32 devicesUpdateStarted = 0;
    qint32 rebootBootloaderDeviceIndex = 0;
    QMap<QString, double> updatesInProgress;
    QMap<QString, QPointer<USBcommunication>> updateProcesses;
    QMap<QString, int> attemptsPerPort;
    // Per bootloader port of the run: the unit's serial read from its bootloader, why its last
    // link failed, and whether a link flashed it.
    QMap<QString, quint64> portSerials;
    QMap<QString, QString> portFailures;
    QStringList portsFlashed;
    // Serial queries of each bootloader port that went unanswered in this run, and since when.
    QMap<QString, int> serialQueriesUnanswered;
    QMap<QString, QElapsedTimer> portSilentSince;
    // The units of the run in their order, those that failed with why, and since when each
    // rebooted unit is waited for in its bootloader.
    QList<quint64> runUnits;
    QMap<quint64, QString> unitFailures;
    QMap<quint64, QElapsedTimer> rebootedAt;
    // Since when each unit of the run is asked its state before its reboot, and the query.
    QMap<quint64, QElapsedTimer> askedAt;
    QMap<quint64, QPointer<GetState>> stateQueries;
    QPointer<USBcommunication> usbcomm;
    QString manualFirmwareUpdateFile;
    QTimer checkTimer;
    QTimer progressReportTimer;
    QTimer rebootBootloaderTimer;
    QElapsedTimer lastProgress;
    Timing timing;

    const QString fwFilenamePrependedName = QStringLiteral("ZazuvoreVedidevu_");
    const QString fwFirmwareVersionFormat = QStringLiteral("YYMMDDHHMMSS");
    const QString indexFile = QStringLiteral("index.txt");
    QUrl REMOTE_FWFOLDER;
    QUrl REMOTE_INDEXFILE;
    QUrl LOCAL_INDEXFILE;
};
