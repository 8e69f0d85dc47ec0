/*
 * Fetches the newest firmware image and flashes it, or a chosen file, to units over their serial
 * ports. A check fetches index, image and digest in turn, with fetchEnded leading from one to the
 * next; it leaves a stored image and a non-zero currentFwRevision. A run begins in start() and is
 * driven by checkTimer through currentTask: updating, rebooting, idle. Units are asked for their
 * state, rebooted into their bootloader, found again as ports and flashed through a link per port.
 * Maps by serial and by port hold the run's state until the next start().
 */
#include "FirmwareUpdater.h"

#include "Communication/InterfaceManager.h"
#include "Communication/Messages/GetState.h"
#include "Communication/Messages/Reboot.h"
#include "Communication/Network/FileDownloader.h"
#include "Communication/SerialPortLister.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "USBcommunication.h"
#include "VelkorHelper.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTextStream>

#include <memory>

FirmwareUpdater::FirmwareUpdater(DeviceManager* devManager, MeasurementController* measurementController)
    : AppController(devManager, measurementController)
{
    const QString model = VelkorHelper::getAppDeviceType();
    // No separator is put between the two settings, so the URL setting must bring its own. The
    // folder ends in a slash because file names are appended to it directly. The settings are read
    // here once; a later change does not move these addresses.
    REMOTE_FWFOLDER = QUrl(Helper::getInstance()->getSetting("Updater/FirmwareUrl").toString()
                           + Helper::getInstance()->getSetting("Updater/RemoteBranch").toString() + "/" + model + "/");
    REMOTE_INDEXFILE = QUrl(REMOTE_FWFOLDER.toString() + indexFile);
    LOCAL_INDEXFILE = QUrl::fromLocalFile(VelkorHelper::getFirmwarePath() + indexFile);

    // The timers are connected but not started here: setEnabled starts the polling, start() the
    // reboots and reportProgress the reports.
    connect(&checkTimer, &QTimer::timeout, this, &FirmwareUpdater::pollingTasks);
    connect(&progressReportTimer, &QTimer::timeout, this, &FirmwareUpdater::reportProgressToGUI);
    connect(&rebootBootloaderTimer, &QTimer::timeout, this, &FirmwareUpdater::rebootNextDeviceToBootloader);
    setTiming(Timing());
    currentTask = UPDATER_IDLE;
    automaticUpdate = true;
}

// Deletes at once instead of through deleteLater, so no link outlives its updater. A QPointer
// whose link is already gone yields null, which delete ignores.
FirmwareUpdater::~FirmwareUpdater()
{
    // Links still running end with the updater.
    for (const QPointer<USBcommunication>& link : qAsConst(updateProcesses))
        delete link.data();
    updateProcesses.clear();
}

// The three intervals go to the timers; the other limits are read from timing when they are
// compared, so a change also applies to waits already running.
void FirmwareUpdater::setTiming(const Timing& t)
{
    timing = t;
    checkTimer.setInterval(t.pollMs);
    progressReportTimer.setInterval(t.reportMs);
    rebootBootloaderTimer.setInterval(t.rebootMs);
}

void FirmwareUpdater::setEnabled(bool enable)
{
    // Polling starts or stops from the idle task, so the first poll after enabling looks for
    // updatable units and does not continue a run.
    currentTask = UPDATER_IDLE;
    if (enable)
        checkTimer.start();
    else
        checkTimer.stop();
}

void FirmwareUpdater::setAutomatic(bool automatic)
{
    automaticUpdate = automatic;
}

void FirmwareUpdater::pollingTasks()
{
    switch (currentTask) {
    case UPDATER_IDLE:
        // While the newest image is fetched nothing is known yet: its end reports.
        if (checking)
            break;
        qDebug() << "FW updater checks for automatically updatable devices";
        checkUpdatableDevices();
        break;
    case UPDATER_UPDATING:
        qDebug() << "FW updater starts updates for devices in bootloader";
        // lastProgress is restarted by start(), by progress of a link and by a finished link. If
        // none of these comes within stallMs, the whole run ends as failed.
        if (lastProgress.elapsed() > timing.stallMs) {
            endRun(true);
            return;
        }
        checkStateAnswerWaits();
        // The wait checks can fail the last open unit and so end the run. The task is read again
        // after each of them, or ports would be flashed for a run that is over.
        if (currentTask != UPDATER_UPDATING)
            return;
        checkBootloaderWaits();
        if (currentTask != UPDATER_UPDATING)
            return;
        listAndFlashDevicesInBootloader();
        break;
    case UPDATER_REBOOTING:
        qDebug() << "FW updater checks if all devices rebooted after firmware update";
        if (lastProgress.elapsed() > timing.stallMs) {
            endRun(true);
            return;
        }
        checkIfAllDevicesRebooted();
        break;
    }
}

bool FirmwareUpdater::downloadFile(QUrl url, QUrl saveAs)
{
    FileDownloader downloader(url, saveAs);
    return downloader.download();
}

void FirmwareUpdater::setDownloadFailure(const QString& text)
{
    // The signal goes out on a change of text only, so clearing an already empty failure is
    // silent.
    if (text == downloadFailure)
        return;
    downloadFailure = text;
    emit downloadFailureChanged();
}

// Starts a check and returns before its result is known; checkingChanged tells its begin and its
// end. A call during a running check does nothing, so the steps of two checks cannot mix in the
// shared fetch members.
void FirmwareUpdater::checkForUpdate()
{
    if (checking)
        return;
    checking = true;
    emit checkingChanged();
    // From here until digestFetched has stored an image there is no revision to offer, so a failed
    // check also withdraws the one found before.
    currentFwRevision = 0;
    setDownloadFailure(QString());
    const QString folder = VelkorHelper::getFirmwarePath();
    if (!Helper::AssureDirectoryExists(folder)) {
        qDebug().noquote() << "Could not create directory: " + folder;
        setDownloadFailure(tr("Could not create the firmware folder: %1").arg(folder));
        endCheck();
        return;
    }
    fetch(FetchStep::Index, REMOTE_INDEXFILE, LOCAL_INDEXFILE);
}

// The blocking form of checkForUpdate: a local event loop runs until checkingChanged reports the
// end. It also joins a check that is already running. True means that an image has been stored and
// its revision is known.
bool FirmwareUpdater::downloadLatestFirmware()
{
    checkForUpdate();
    if (checking) {
        // The end cannot slip past before the loop runs, because fetchEnded is connected as a
        // queued slot. A check that failed on the folder has already cleared checking and skips
        // the loop.
        QEventLoop loop;
        connect(this, &FirmwareUpdater::checkingChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !checking && currentFwRevision != 0;
}

// One downloader serves the three steps and is created on first use, so its signal is connected
// once. A new step may start only after the previous one has ended.
void FirmwareUpdater::fetch(FetchStep step, const QUrl& url, const QUrl& saveAs)
{
    if (!fetcher) {
        fetcher = new FileDownloader();
        fetcher->setParent(this);
        // Queued: an end reported inside start() (an address refused) is handled after it.
        connect(fetcher, &FileDownloader::ended, this, &FirmwareUpdater::fetchEnded, Qt::QueuedConnection);
    }
    // Set before start(), since fetchEnded has nothing but this member to tell which file has
    // arrived.
    fetchStep = step;
    fetcher->start(url, saveAs);
}

void FirmwareUpdater::fetchEnded(bool ok)
{
    // An end that arrives with no check running belongs to nothing and is dropped.
    if (!checking)
        return;
    switch (fetchStep) {
    case FetchStep::Index:
        if (!ok) {
            noteFetchFailure();
            endCheck();
            return;
        }
        indexFetched();
        return;
    case FetchStep::Image:
        if (!ok) {
            noteFetchFailure();
            // The index names it: missing, it is a failure of the server too.
            if (downloadFailure.isEmpty())
                setDownloadFailure(tr("The update server did not deliver the firmware"));
            // A partial image must not stay behind under the temporary name.
            QFile::remove(VelkorHelper::getFirmwarePath() + fetchName + ".download");
            endCheck();
            return;
        }
        imageFetched();
        return;
    case FetchStep::Digest:
        digestFetched(ok);
        return;
    }
}

void FirmwareUpdater::noteFetchFailure()
{
    // No file there is no update; a server that was not reached or failed otherwise is said so.
    const QNetworkReply::NetworkError code = fetcher->networkError();
    if (code == QNetworkReply::ContentNotFoundError)
        return;
    // Qt numbers network and proxy errors below ContentAccessDenied (201) and content, protocol
    // and server errors from there on. HostNotFoundError (3) therefore reads as not reached,
    // InternalServerError (401) as not delivered. NoError means that the transfer failed for a
    // reason other than the network.
    if (code == QNetworkReply::NoError || code >= QNetworkReply::ContentAccessDenied)
        setDownloadFailure(tr("The update server did not deliver the firmware"));
    else
        setDownloadFailure(tr("The update server could not be reached"));
}

// Takes the image name from the last line of the index and starts the fetch of that image. A name
// that does not fit the pattern ends the check without a failure text, as there is simply no
// update for this model.
void FirmwareUpdater::indexFetched()
{
    // The dash matches no image name, so an index that is empty or cannot be opened ends as one
    // without an image.
    QString name = QStringLiteral("-");
    QFile index(LOCAL_INDEXFILE.toLocalFile());
    if (index.open(QIODevice::ReadOnly)) {
        QTextStream in(&index);
        while (!in.atEnd())
            name = in.readLine();
    }
    // Only an image of this edition's unit model, named as the server names its images; the
    // name becomes a local path.
    const QRegularExpression pattern("^" + QRegularExpression::escape(fwFilenamePrependedName) + "(\\d{"
                                     + QString::number(fwFirmwareVersionFormat.size()) + "})"
                                     + QRegularExpression::escape(VelkorHelper::getAppDeviceType()) + "\\.bin$");
    // The pattern is anchored at both ends and allows just digits between the fixed parts, so a
    // name with a path separator in its variable part cannot lead out of the firmware folder.
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        qDebug().noquote() << "Firmware index names no image of this unit model: " + name;
        endCheck();
        return;
    }
    // Kept apart from currentFwRevision until the image is stored, so that no unit is offered an
    // image still on its way.
    fetchRevision = match.captured(1).toULongLong();
    fetchName = name;
    const QString partPath = VelkorHelper::getFirmwarePath() + name + ".download";
    // The image is written under a temporary name, and the final name appears only after the
    // digest step. A leftover of an earlier attempt goes first.
    QFile::remove(partPath);
    fetch(FetchStep::Image, QUrl(REMOTE_FWFOLDER.toString() + name), QUrl::fromLocalFile(partPath));
}

// Hashes the downloaded image and then fetches the published digest to compare it with. An empty
// or unreadable image leaves the digest empty and is refused before another request is made.
void FirmwareUpdater::imageFetched()
{
    const QString partPath = VelkorHelper::getFirmwarePath() + fetchName + ".download";
    QFile part(partPath);
    QByteArray digest;
    if (part.size() > 0 && part.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&part);
        digest = hash.result().toHex();
        part.close();
    }
    if (digest.isEmpty()) {
        qDebug().noquote() << "Firmware image refused, empty or unreadable: " + fetchName;
        setDownloadFailure(tr("The firmware image of the update server was refused: it is empty"));
        QFile::remove(partPath);
        endCheck();
        return;
    }
    // Held in a member because the comparison takes place in a later call, once the digest file
    // has arrived.
    fetchDigest = digest;
    // The server's digest beside the image, in the sha256sum line form.
    fetch(FetchStep::Digest, QUrl(REMOTE_FWFOLDER.toString() + fetchName + ".sha256"),
          QUrl::fromLocalFile(partPath + ".sha256"));
}

// Last step of a check: compares the digests, moves the image to its final name and publishes the
// revision. Each refusal removes the temporary image and ends the check with currentFwRevision
// still 0.
void FirmwareUpdater::digestFetched(bool ok)
{
    const QString finalPath = VelkorHelper::getFirmwarePath() + fetchName;
    const QString partPath = finalPath + ".download";
    const QString sumPath = partPath + ".sha256";
    // None published is accepted, any other failure to read it is not.
    if (ok) {
        QFile sum(sumPath);
        // A digest file that cannot be opened gives an empty line, whose first word is empty too
        // and so differs from the computed digest: the image is refused.
        const QByteArray line = sum.open(QIODevice::ReadOnly) ? sum.readLine().trimmed() : QByteArray();
        sum.close();
        QFile::remove(sumPath);
        // The line holds the digest, blanks and a file name; the first word is enough. It is put
        // in lower case because toHex writes lower case.
        const QByteArray expected = line.split(' ').first().toLower();
        if (expected != fetchDigest) {
            qDebug().noquote() << "Firmware image refused, digest mismatch: " + fetchName;
            setDownloadFailure(tr("The firmware image of the update server was refused: its digest does not match"));
            QFile::remove(partPath);
            endCheck();
            return;
        }
    } else if (fetcher->networkError() != QNetworkReply::ContentNotFoundError) {
        qDebug().noquote() << "Firmware image refused, its digest could not be fetched: " + fetchName;
        setDownloadFailure(tr("The firmware image of the update server was refused: its digest could not be fetched"));
        QFile::remove(partPath);
        endCheck();
        return;
    }
    // QFile::rename does not overwrite, so an image stored earlier under the same name has to go
    // first.
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        qDebug().noquote() << "Could not store firmware image: " + finalPath;
        setDownloadFailure(tr("Could not store the firmware image: %1").arg(finalPath));
        QFile::remove(partPath);
        endCheck();
        return;
    }
    // Set after the rename has succeeded, as a non-zero revision promises a stored image to
    // checkUpdatableDevices and continueUpdate.
    currentFwRevision = fetchRevision;
    endCheck();
}

void FirmwareUpdater::endCheck()
{
    // Cleared before the signal, because listeners such as the waiting loop of
    // downloadLatestFirmware read checking once they are told.
    checking = false;
    emit checkingChanged();
    // The dialog hears at once what the fetch found.
    if (checkTimer.isActive() && currentTask == UPDATER_IDLE)
        checkUpdatableDevices();
}

QString FirmwareUpdater::getUpdateRevision()
{
    return QString::number(currentFwRevision) + VelkorHelper::getAppDeviceType();
}

// Rebuilds the list of units that an automatic run will take and reports its size. A unit is
// listed when its model fits, its revision differs from the fetched one and it is not recording.
// With no model or no fetched image the list stays empty, and the text "NONE" or "0" tells the two
// cases apart.
void FirmwareUpdater::checkUpdatableDevices()
{
    devicesAutomaticUpdate.clear();
    const QString model = VelkorHelper::getAppDeviceType();
    if (model == QLatin1String("NONE")) {
        setRecordingUnits({});
        NotificationHub::instance()->sendUpdatableDevices(0, "NONE");
        return;
    }
    if (currentFwRevision == 0) {
        setRecordingUnits({});
        NotificationHub::instance()->sendUpdatableDevices(0, "0");
        return;
    }
    QList<quint64> recording;
    const QList<quint64> serials = devManager->getConnectedDeviceSerials();
    for (quint64 serial : serials) {
        VereravuZuvoro* device = devManager->getDeviceBySerial(serial);
        if (!device)
            continue;
        const QString firmware = device->getFirmware();
        // The firmware text starts with a 12-digit revision and ends with a 4-character model:
        // "000000000123ABCD" gives 123 and "ABCD". Text that is no number gives 0, which counts as
        // a different revision.
        const quint64 revision = firmware.left(12).toULongLong();
        // Any difference counts, not just a newer image, so a server that offers an older revision
        // takes units back to it.
        if (revision != currentFwRevision && firmware.right(4) == model) {
            // Offered again by a later check, once the unit is idle.
            if (isRecordingState(device->getState())) {
                recording.append(serial);
                continue;
            }
            qDebug().noquote() << "Device" << QString::number(serial, 16) << "can be updated from" << revision << "to"
                               << currentFwRevision;
            devicesAutomaticUpdate.append(serial);
        }
    }
    setRecordingUnits(recording);
    NotificationHub::instance()->sendUpdatableDevices(devicesAutomaticUpdate.size(), getUpdateRevision());
}

// Waiting for a recording and pausing one count as recording too, since a reboot would end either.
bool FirmwareUpdater::isRecordingState(int state)
{
    return state == VereravuZuvoro::STATE_WAIT_RECORD || state == VereravuZuvoro::STATE_RUNNING
           || state == VereravuZuvoro::STATE_PAUSED;
}

QString FirmwareUpdater::getRecordingUnitsText() const
{
    if (devicesRecording.isEmpty())
        return QString();
    QStringList units;
    for (quint64 serial : devicesRecording)
        units.append(QString::number(serial, 16));
    return tr("Not updated while recording: %1. The update is offered once the recording has ended.")
        .arg(units.join(QStringLiteral(", ")));
}

void FirmwareUpdater::setRecordingUnits(const QList<quint64>& serials)
{
    // The lists are compared with their order; the same units in the same order cause neither a
    // log line nor a signal.
    if (serials == devicesRecording)
        return;
    devicesRecording = serials;
    if (!serials.isEmpty())
        qDebug().noquote() << getRecordingUnitsText();
    emit recordingUnitsChanged();
}

// Accepts a file for manual runs and remembers its folder in the settings. On refusal the file
// chosen before stays in force.
bool FirmwareUpdater::setManualUpdateFile(QString file)
{
    const QString path = QUrl(file).path(QUrl::FullyDecoded);
    const QFileInfo info(path);
    // completeSuffix is what follows the first dot, so "image.bin" passes while "image.1.bin" has
    // the suffix "1.bin" and is refused.
    if (info.completeSuffix() == QLatin1String("bin") && info.exists()) {
        manualFirmwareUpdateFile = file;
        Helper::getInstance()->setSetting("LastManualFirmwarePath", info.absolutePath());
        qDebug().noquote() << "Set manual firmware update file to:" << info.absolutePath();
        return true;
    }
    qDebug().noquote() << "File not valid. Aborting firmware update... " << info.absolutePath();
    return false;
}

// Begins a run, automatic or manual, from empty run state. It only sets things up: the reboot
// timer sends the units to their bootloaders, and the polls find their ports and flash them, so
// polling must be enabled for a run to advance.
void FirmwareUpdater::start()
{
    // Links of an earlier run go first; their ports would otherwise still count as being served.
    deleteLinks();
    currentTask = UPDATER_UPDATING;
    // The run's own state queries decide which of its units record.
    setRecordingUnits({});
    updatesInProgress.clear();
    updateProcesses.clear();
    attemptsPerPort.clear();
    portSerials.clear();
    portFailures.clear();
    portsFlashed.clear();
    serialQueriesUnanswered.clear();
    portSilentSince.clear();
    unitFailures.clear();
    rebootedAt.clear();
    askedAt.clear();
    stateQueries.clear();
    lastProgress.start();
    if (automaticUpdate) {
        // An automatic run takes the list of the last check, so units that connected after it wait
        // for the next run.
        devicesUpdating = devicesAutomaticUpdate;
        devicesUpdateStarted = devicesUpdating.size();
    } else {
        devicesUpdating = devManager->getConnectedDeviceSerials();
        // A manual run has no list of its own and also takes units already in their bootloader,
        // which are not connected: 3 connected units and 1 such port make 4 expected results.
        devicesUpdateStarted = devicesUpdating.size() + getNumberOfDevicesInBootloader();
    }
    // A full copy for the final report, since checkIfAllDevicesRebooted removes returned units
    // from devicesUpdating.
    runUnits = devicesUpdating;
    // With nothing to reboot the timer stays off; ports already in bootloader mode are found by
    // the poll.
    if (!devicesUpdating.isEmpty()) {
        rebootBootloaderDeviceIndex = 0;
        rebootBootloaderTimer.start();
    }
}

// Handles one unit per tick, so the units do not all leave at the same moment, and stops the timer
// with the last one.
void FirmwareUpdater::rebootNextDeviceToBootloader()
{
    if (rebootBootloaderDeviceIndex < devicesUpdating.size()) {
        const quint64 serial = devicesUpdating.at(rebootBootloaderDeviceIndex);
        // The unit's turn: from here its answer is waited for a bounded time.
        askedAt[serial].start();
        rebootWhenIdle(serial);
    }
    ++rebootBootloaderDeviceIndex;
    if (rebootBootloaderDeviceIndex >= devicesUpdating.size())
        rebootBootloaderTimer.stop();
}

// Asks the unit for its state and reboots it only on an answer that shows no recording. The query
// can end in four ways: answered, failed, dropped or not accepted for sending. The last three lead
// to unitFailed or to another query.
void FirmwareUpdater::rebootWhenIdle(quint64 serial)
{
    // The unit's own answer decides, not the state stored from an earlier query: a unit that
    // has begun to record since keeps recording.
    auto* query = new GetState(serial);
    query->setRetryTime(quint32(timing.answerRetryMs));
    // Remembered by serial so that checkStateAnswerWaits can abort it; a repeated query replaces
    // the entry.
    stateQueries.insert(serial, query);
    connect(query, &GetState::gotDeviceState, devManager, &DeviceManager::updateDeviceState);
    connect(query, &GetState::gotDeviceState, this, [this](quint64 unit, VereravuZuvoro::DeviceState state) {
        // An answer may come after the run has ended or the unit has been given up; it must not
        // reboot the unit then.
        if (currentTask != UPDATER_UPDATING || !devicesUpdating.contains(unit) || unitFailures.contains(unit))
            return;
        if (isRecordingState(state)) {
            holdBack(unit);
            return;
        }
        // From here on the unit is waited for in its bootloader, for a bounded time.
        rebootedAt[unit].start();
        scheduleMessage(new Reboot(unit, REBOOT_BOOTLOADER), false);
    });
    // A unit that never answers (it hangs, or its link went) is not waited for until the run's
    // stall limit: its part ends here.
    connect(query, &Message::messageFailed, this,
            [this, serial] { unitFailed(serial, tr("stopped answering before the reboot")); });
    // Dropped unanswered without failing (its link went, or its queue was flushed): asked again
    // while the unit is there, within the unit's wait (checkStateAnswerWaits ends it). A failed
    // query reports its drop too, after its failure.
    connect(query, &Message::messageAborted, this, [this, serial] {
        // Leaves out drops that need no reaction: the run has moved on, or the unit has already
        // failed, been rebooted or been held back.
        if (currentTask != UPDATER_UPDATING || unitFailures.contains(serial) || rebootedAt.contains(serial)
            || devicesRecording.contains(serial))
            return;
        // Offline ends the unit's part, and so does an expired wait. Otherwise the query is sent
        // again without restarting askedAt, which keeps the total time bounded however often it is
        // dropped.
        if (!devManager || !devManager->getDeviceOnline(serial))
            unitFailed(serial, tr("not connected before the reboot"));
        else if (askedAt.value(serial).elapsed() > timing.stateAnswerWaitMs)
            unitFailed(serial, tr("stopped answering before the reboot"));
        else
            rebootWhenIdle(serial);
    });
    if (!scheduleMessage(query, false))
        unitFailed(serial, tr("not connected before the reboot"));
}

// Ends one unit's part in an automatic run and lets the others go on. It does nothing for a unit
// that has already failed, is recording or has been flashed, so several watchers may report the
// same unit. Manual runs are left out because they do not link ports to serials.
void FirmwareUpdater::unitFailed(quint64 serial, const QString& why)
{
    if (!automaticUpdate || currentTask == UPDATER_IDLE || !runUnits.contains(serial)
        || unitFailures.contains(serial) || devicesRecording.contains(serial))
        return;
    // A reverse lookup: the port is empty until the unit has answered from its bootloader.
    const QString port = portSerials.key(serial);
    if (!port.isEmpty() && portsFlashed.contains(port))
        return;
    qDebug().noquote() << "Firmware update of unit " + QString::number(serial, 16) + " failed: " + why;
    unitFailures.insert(serial, why);
    rebootedAt.remove(serial);
    if (!port.isEmpty()) {
        // Its link, if one still runs, goes; the others' links stay.
        updatesInProgress.remove(port);
        if (USBcommunication* link = updateProcesses.take(port))
            link->deleteLater();
        // Using up the attempts keeps the next poll from flashing this port again, although it is
        // no longer in updatesInProgress.
        attemptsPerPort[port] = kMaxAttemptsPerPort;
    }
    // The run no longer waits for this unit's progress.
    devicesUpdateStarted = qMax(0, devicesUpdateStarted - 1);
    // With no unit left to wait for, the run is over, and as failed.
    if (devicesUpdateStarted == 0) {
        endRun(true);
        return;
    }
    // The failed unit may have been the last one that the rebooting phase was waiting for.
    if (currentTask == UPDATER_REBOOTING)
        checkIfAllDevicesRebooted();
}

// Gives up units that were sent to their bootloader but whose serial has not been read from a port
// within bootloaderWaitMs.
void FirmwareUpdater::checkBootloaderWaits()
{
    // Iterates over a copy of the keys, since unitFailed removes entries from rebootedAt.
    const QList<quint64> waiting = rebootedAt.keys();
    for (quint64 serial : waiting) {
        if (!portSerials.key(serial).isEmpty() || rebootedAt.value(serial).elapsed() <= timing.bootloaderWaitMs)
            continue;
        // A unit whose link stayed did not restart: it went silent before the reboot.
        const bool stayed = devManager && devManager->getDeviceOnline(serial);
        unitFailed(serial, stayed ? tr("stopped answering before the reboot") : tr("no answer from its bootloader"));
        if (currentTask == UPDATER_IDLE)
            return;
    }
}

// Bounds the time between asking a unit for its state and rebooting it. It runs apart from the
// message signals, as a query can wait in its queue without reporting anything.
void FirmwareUpdater::checkStateAnswerWaits()
{
    const QList<quint64> asked = askedAt.keys();
    bool dropped = false;
    for (quint64 serial : asked) {
        if (rebootedAt.contains(serial) || unitFailures.contains(serial) || devicesRecording.contains(serial)
            || askedAt.value(serial).elapsed() <= timing.stateAnswerWaitMs)
            continue;
        // However long the unit's queue or its query's retries would take: its part ends now, and
        // its query goes (an answer it still gets changes nothing).
        if (GetState* query = stateQueries.value(serial)) {
            query->abort();
            dropped = true;
        }
        unitFailed(serial, tr("stopped answering before the reboot"));
        // Leaves the loop and not the method, so that queries aborted so far are still disposed
        // of.
        if (currentTask == UPDATER_IDLE)
            break;
    }
    if (dropped)
        disposeAbortedMessages();
}

// Takes a recording unit out of the run without counting it as failed. The progress is then shared
// among the remaining units: of 3 expected results 2 are left.
void FirmwareUpdater::holdBack(quint64 serial)
{
    if (devicesRecording.contains(serial))
        return;
    setRecordingUnits(devicesRecording + QList<quint64> { serial });
    // The run no longer waits for this unit's progress.
    devicesUpdateStarted = qMax(0, devicesUpdateStarted - 1);
    if (devicesUpdateStarted > 0)
        return;
    // Nothing of the run is left to update: it ends, saying why.
    currentTask = UPDATER_IDLE;
    rebootBootloaderTimer.stop();
    progressReportTimer.stop();
    // Sends -1 like a failed run, but with the recording units as the text.
    NotificationHub::instance()->sendProgressFwUpdate(getRecordingUnitsText(), -1.0f, 0.0f);
}

// Collects ports with the bootloader's USB identifiers and existing paths from the settings,
// without duplicates. Ports on which a unit is connected are taken out at the end, so that
// flashing does not open a port in normal use.
QStringList FirmwareUpdater::bootloaderPorts() const
{
    QStringList ports;
    for (const SerialPortLister::Port& port : SerialPortLister::instance()->availablePorts()) {
        if (port.hasIdentifiers && port.vendor == kBootloaderVendor && port.product == kBootloaderProduct)
            ports.append(port.name);
    }
    const QStringList extra = Helper::getInstance()->getSetting("Updater/ExtraBootloaderPorts").toStringList();
    for (const QString& path : extra) {
        if (!path.isEmpty() && QFileInfo::exists(path) && !ports.contains(path))
            ports.append(path);
    }
    InterfaceManager* links = devManager ? devManager->getInterfaceManager() : nullptr;
    QStringList result;
    for (const QString& port : ports) {
        // Without an interface manager there is nothing to compare with, and the port is kept.
        if (!links || !links->isConnected(port))
            result.append(port);
    }
    return result;
}

int FirmwareUpdater::getNumberOfDevicesInBootloader() const
{
    return bootloaderPorts().size();
}

void FirmwareUpdater::listAndFlashDevicesInBootloader()
{
    for (const QString& port : bootloaderPorts()) {
        // The task is read for each port, because starting one can fail its unit at once and end
        // the run in the middle of this loop.
        if (updatesInProgress.contains(port) || currentTask != UPDATER_UPDATING)
            continue;
        if (attemptsPerPort.value(port) >= kMaxAttemptsPerPort)
            continue;
        // Reserves the port before anything is opened. Reading the serial takes several event loop
        // turns, and the next poll would otherwise start on the same port again.
        updatesInProgress.insert(port, 0.0);
        startUpdate(port);
    }
}

// Reads the unit's serial without blocking and hands it to continueUpdate; 0 stands for no usable
// answer. One timer serves both phases, first the quiet time and then the wait for the answer,
// with asked telling them apart.
void FirmwareUpdater::readSerialFromBootloader(const QString& portName)
{
    auto* port = new QSerialPort(portName, this);
    if (!port->open(QIODevice::ReadWrite)) {
        port->deleteLater();
        continueUpdate(portName, 0);
        return;
    }
    // Whatever the bootloader sends within 200 ms is dropped; then "s", whose answer must begin
    // within 200 ms and ends when 10 ms pass without more.
    auto answer = std::make_shared<QByteArray>();
    // A child of the port, so that deleting the port also ends the timer.
    auto* timer = new QTimer(port);
    timer->setSingleShot(true);
    auto asked = std::make_shared<bool>(false);
    connect(port, &QSerialPort::readyRead, port, [port, answer, timer, asked] {
        const QByteArray bytes = port->readAll();
        if (!*asked)
            return;
        answer->append(bytes);
        // Each further piece restarts the single-shot timer, which replaces the 200 ms wait by a
        // 10 ms gap.
        timer->start(10);
    });
    connect(timer, &QTimer::timeout, this, [this, port, answer, timer, asked, portName] {
        if (!*asked) {
            port->readAll();
            *asked = true;
            port->write("s");
            timer->start(200);
            return;
        }
        const QByteArray bytes = *answer;
        // Closed before continueUpdate, because the link opened there needs the same port.
        port->close();
        port->deleteLater();
        quint64 serial = 0;
        if (!bytes.isEmpty()) {
            const QString text = QString::fromLatin1(bytes.toHex());
            qDebug().noquote() << "Found Serial Number from Bootloader: " + text;
            // A serial is 64 bits wide; an answer of more than 8 bytes does not fit and leaves 0,
            // which is handled like silence.
            if (bytes.size() <= 8)
                serial = Helper::quint64FromHexString(text);
        }
        continueUpdate(portName, serial);
    });
    timer->start(200);
}

void FirmwareUpdater::startUpdate(QString portName)
{
    // Automatic runs must know which unit sits at the port, as only listed units are flashed.
    // Manual runs flash the chosen file to whatever bootloader is there.
    if (automaticUpdate)
        readSerialFromBootloader(portName);
    else
        startLink(portName, manualFirmwareUpdateFile);
}

void FirmwareUpdater::continueUpdate(const QString& portName, quint64 serial)
{
    // The serial arrives later than it was asked for: the run may have ended by then or the port
    // may already have a link.
    if (currentTask != UPDATER_UPDATING || updateProcesses.contains(portName))
        return;
    if (serial == 0) {
        // Nothing answered (the port may be on its way out or not ready yet): try it again at
        // the next poll while it is present, for as long as a rebooted unit is waited for.
        updatesInProgress.remove(portName);
        if (!portSilentSince.contains(portName))
            portSilentSince[portName].start();
        // Both limits must be reached. Several quick failures to open a port do not use up its
        // chance while a unit may still be starting, and a long silence with few queries does not
        // either.
        if (++serialQueriesUnanswered[portName] >= kMaxAttemptsPerPort
            && portSilentSince.value(portName).elapsed() >= timing.bootloaderWaitMs) {
            qDebug().noquote() << "Bootloader on port " + portName + " does not answer; the port is left";
            attemptsPerPort[portName] = kMaxAttemptsPerPort;
            portFailures.insert(portName, tr("no answer from its bootloader"));
            if (portSerials.contains(portName))
                unitFailed(portSerials.value(portName), tr("no answer from its bootloader"));
        }
        return;
    }
    serialQueriesUnanswered.remove(portName);
    portSilentSince.remove(portName);
    // A unit outside the run keeps its port in updatesInProgress, so it is not asked again in this
    // run; its 0.0 adds nothing to the progress sum.
    if (!devicesUpdating.contains(serial))
        return;
    // Stored before the link is made, so that a failure of the link can be charged to the unit.
    portSerials.insert(portName, serial);
    startLink(portName, VelkorHelper::getFirmwarePath() + fwRevisionToFilename(currentFwRevision));
}

// Creates the link that flashes the file and books it under its port. usbcomm points to the newest
// link only; updateProcesses is what finds the link of a given port.
void FirmwareUpdater::startLink(const QString& portName, const QString& file)
{
    if (file.isEmpty())
        return;
    qDebug().noquote() << "Start update for port: " + portName + " with File " + file;
    // Counted at the start, so UpdateFailed finds the failed attempt already included.
    attemptsPerPort[portName] += 1;
    usbcomm = new USBcommunication(portName, file);
    connect(usbcomm, &USBcommunication::progress, this, &FirmwareUpdater::reportProgress);
    connect(usbcomm, &USBcommunication::UpgradeDoneSuccessful, this, &FirmwareUpdater::UpdateDone);
    connect(usbcomm, &USBcommunication::UpgradeDoneFailed, this, &FirmwareUpdater::UpdateFailed);
    updateProcesses.insert(portName, usbcomm);
}

QString FirmwareUpdater::fwRevisionToFilename(quint64 revision) const
{
    // Has to give the same name under which digestFetched stored the image, as the link is handed
    // this path.
    return fwFilenamePrependedName + QString::number(revision) + VelkorHelper::getAppDeviceType() + ".bin";
}

void FirmwareUpdater::reportProgress(QString port, double progress)
{
    // A port taken off the run may still report; counting it would bring its share back and
    // restart the stall clock.
    if (!updatesInProgress.contains(port))
        return;
    updatesInProgress[port] = progress;
    lastProgress.start();
    if (!progressReportTimer.isActive())
        progressReportTimer.start();
}

// Averages the port progress over the expected results: 1.0 and 0.5 with 4 expected give 1.5 / 4 =
// 37.5 percent. Units still waiting for their reboot count as 0.
void FirmwareUpdater::reportProgressToGUI()
{
    double sum = 0;
    for (double value : qAsConst(updatesInProgress))
        sum += value;
    double progress = devicesUpdateStarted > 0 ? sum / devicesUpdateStarted : 0.0;
    // Flashing is done when the average passes 0.99; what remains is waiting for the units to
    // return. The display is held at 99 percent, since 1.0 is sent by endRun when the run has
    // succeeded.
    if (progress > 0.99) {
        currentTask = UPDATER_REBOOTING;
        progressReportTimer.stop();
        progress = 0.99;
    }
    NotificationHub::instance()->sendProgressFwUpdate(
        tr("Update in progress: ") + QString::number(progress * 100, 'g', 6) + "%.", float(progress),
        float(numberOfDevices()));
}

// The link and its progress entry stay, so the port is not flashed again and keeps its share in
// the average. Restarting the clock gives the unit the full stall time for its reboot.
void FirmwareUpdater::UpdateDone(QString portName)
{
    qDebug().noquote() << " Update done on port: " + portName;
    if (!portsFlashed.contains(portName))
        portsFlashed.append(portName);
    lastProgress.start();
}

// Drops the link and, while attempts are left, frees the port for a new one. The task goes back to
// updating, because the run may already have been waiting for reboots, where no links are started.
void FirmwareUpdater::UpdateFailed(QString portName)
{
    qDebug().noquote() << " Update failed on port: " + portName;
    // Taken out of the map and deleted later: this slot handles a signal of that same link, which
    // must not be destroyed while it is still emitting.
    USBcommunication* link = updateProcesses.take(portName);
    if (link) {
        portFailures.insert(portName, link->failureReason());
        link->deleteLater();
    }
    updatesInProgress.remove(portName);
    if (currentTask == UPDATER_IDLE)
        return;
    if (attemptsPerPort.value(portName) >= kMaxAttemptsPerPort) {
        // This unit's part has failed; the other units' links go on.
        if (automaticUpdate && portSerials.contains(portName)) {
            unitFailed(portSerials.value(portName), portFailures.value(portName));
            return;
        }
        // A manual run ends with its first port that has no attempts left. An automatic run gets
        // here for a port without a known unit and goes on while other links remain.
        if (updateProcesses.isEmpty() || !automaticUpdate)
            endRun(true);
        return;
    }
    // The port gets a new link at the next poll while it is present.
    currentTask = UPDATER_UPDATING;
}

// One line of run state for diagnosis: the task as its number, the serials in hex and the ports
// with progress and attempts. A progress of -1.00 marks a port that has attempts but is not in
// progress.
QString FirmwareUpdater::describeRun() const
{
    QStringList units;
    for (quint64 serial : devicesUpdating)
        units.append(QString::number(serial, 16));
    QStringList ports;
    QStringList names = attemptsPerPort.keys() + updatesInProgress.keys();
    names.removeDuplicates();
    for (const QString& port : qAsConst(names)) {
        ports.append(port + ' ' + QString::number(updatesInProgress.value(port, -1.0), 'f', 2)
                     + (updateProcesses.value(port) ? QStringLiteral(" link") : QString()) + QStringLiteral(" attempts ")
                     + QString::number(attemptsPerPort.value(port)));
    }
    return QStringLiteral("task %1; units %2; bootloader ports %3; %4")
        .arg(int(currentTask))
        .arg(units.join(QLatin1Char(',')), bootloaderPorts().join(QLatin1Char(',')), ports.join(QStringLiteral("; ")));
}

// Automatic runs wait for each listed unit by serial, manual runs for a number of connected units,
// as the serials behind ports already in bootloader mode are not known.
void FirmwareUpdater::checkIfAllDevicesRebooted()
{
    const QList<quint64> connected = devManager->getConnectedDeviceSerials();
    if (automaticUpdate) {
        for (quint64 serial : connected)
            devicesUpdating.removeAll(serial);
        // Units whose part failed are not waited for.
        for (quint64 serial : devicesUpdating) {
            if (!unitFailures.contains(serial))
                return;
        }
        // Returned and failed units may be mixed; a single failure is enough to report the run as
        // failed.
        endRun(!unitFailures.isEmpty());
        return;
    } else {
        // Units left out because they record stay connected and are not counted.
        int back = 0;
        // If 4 results were expected and one unit was held back, devicesUpdateStarted is 3, and
        // that unit must not count here or the numbers would match one unit too early.
        for (quint64 serial : connected)
            back += devicesRecording.contains(serial) ? 0 : 1;
        if (back != devicesUpdateStarted)
            return;
    }
    endRun(false);
}

// Closes a run, successful or not. The task becomes idle first, so that late answers and link
// signals find no run to act on. The per-unit maps are kept, because failureText reads them below
// and start() clears them.
void FirmwareUpdater::endRun(bool failed)
{
    currentTask = UPDATER_IDLE;
    rebootBootloaderTimer.stop();
    progressReportTimer.stop();
    // Read before deleteLinks empties updateProcesses.
    const float links = float(numberOfDevices());
    deleteLinks();
    if (failed) {
        const QString units = failureText();
        qDebug().noquote() << "Firmware update failed" + (units.isEmpty() ? QString() : ":\n" + units);
        // Progress -1 marks failure and 1 success; the reasons follow the headline on lines of
        // their own.
        NotificationHub::instance()->sendProgressFwUpdate(
            units.isEmpty() ? tr("Update failed") : tr("Update failed") + '\n' + units, -1.0f, links);
    } else {
        qDebug() << "Finished updating all devices";
        NotificationHub::instance()->sendProgressFwUpdate(tr("Update done"), 1.0f, links);
    }
}

// Writes one line per failed unit, or per failed port in a manual run. A recorded unit failure
// comes first, then the last failure of the unit's port; a missing unit without either is reported
// as silent.
QString FirmwareUpdater::failureText() const
{
    QStringList lines;
    if (automaticUpdate) {
        for (quint64 serial : runUnits) {
            if (unitFailures.contains(serial)) {
                lines.append(tr("Unit %1: %2").arg(QString::number(serial, 16), unitFailures.value(serial)));
                continue;
            }
            // Units held back because they record are reported as such; units back are done.
            if (devicesRecording.contains(serial) || !devicesUpdating.contains(serial))
                continue;
            const QString port = portSerials.key(serial);
            // Flashed but not back yet: the image was delivered, so no reason is given for it.
            if (!port.isEmpty() && portsFlashed.contains(port))
                continue;
            const QString why = port.isEmpty() ? QString() : portFailures.value(port);
            lines.append(tr("Unit %1: %2")
                             .arg(QString::number(serial, 16), why.isEmpty() ? tr("no answer from its bootloader") : why));
        }
    } else {
        for (auto it = portFailures.cbegin(); it != portFailures.cend(); ++it) {
            // A port that failed once and was flashed on a later attempt is left out.
            if (!portsFlashed.contains(it.key()))
                lines.append(tr("Port %1: %2").arg(it.key(), it.value()));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Deletion is deferred because endRun can be reached from a signal of one of these links. The map
// is emptied at once, so the links no longer belong to a run.
void FirmwareUpdater::deleteLinks()
{
    for (const QPointer<USBcommunication>& link : qAsConst(updateProcesses)) {
        if (link)
            link->deleteLater();
    }
    updateProcesses.clear();
}
