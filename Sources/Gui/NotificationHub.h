#pragma once
// The process-wide signal bus through which every part of the program reports progress and
// messages to the screens. Progress is a fraction from 0 to 1; on the record, set-up,
// connection and storage channels the markers 2 and -1 pass unchanged and every other value is
// clamped into 0..1, while upload, processing and firmware progress pass as given (-1 marks a
// failure; on the upload channel -2 ends a round that could upload nothing, -3 one in which no
// unit held anything to upload, which is no failure). On the storage channel too, -1 is a
// failure: work under way is reported below 1 and never negative.
//
// The hub also receives failed saves of stored objects and passes them on as error texts.

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>

class QMutex;

class NotificationHub : public QObject
{
    Q_OBJECT
public:
    // The one instance, created on first use (without parent, in the calling thread).
    static NotificationHub* instance();
    ~NotificationHub() override;

    // The clamp of the record, set-up, connection and storage channels.
    static double clampProgress(double progress);

    void sendProgressRecord(QString InfoString, double Progress);
    void sendProgressConfig(QString InfoString, double Progress);
    void sendProgressConnection(QString InfoString, double Progress);
    void sendProgressIO(QString InfoString, double Progress);
    void sendProgressUpload(QString InfoString, double Progress, double speed);
    void sendProgressProcess(QString InfoString, double Progress);
    void sendProgressFwUpdate(QString InfoString, float Progress, float devices);
    void sendUpdatableDevices(int numberOfDevices, QString newFirmware);

public slots:
    void sendProgressUploadAborted(quint64 deviceId, quint64 measurementId);
    void sendProgressKEVROUploadIncomplete(QString errorMessage);
    void sendProgressMeasurementNotFound();
    // Emits newProcessingState with one ProcessingState per kit, least progress first. The
    // objects are valid while the signal is handled and are deleted afterwards.
    void sendNewProcessingState(int kitsProcessed, int kitsTotal, QMap<QString, QString> currentlyProcessedKits);
    // Deletes the instance; a later instance() creates a new one.
    static void drop();

signals:
    void progressRecord(QString InfoString, double Progress);
    void progressConfig(QString InfoString, double Progress);
    void progressConnection(QString InfoString, double Progress);
    void progressIO(QString InfoString, double Progress);
    void progressUpload(QString InfoString, double Progress, double speed);
    void progressProcess(QString InfoString, double Progress);
    void progressFwUpdate(QString InfoString, double Progress, double devices);
    void updatableDevices(int numberOfDevices, QString newFirmware);
    void newProcessingState(int kitsProcessed, int kitsTotal, QList<QObject*> currentlyProcessedKits);
    void info(QString InfoString);
    void warning(QString InfoString);
    void error(QString InfoString);

private:
    NotificationHub();
    // Guards deletion of the instance against a failed-save report running in another thread.
    static QMutex& dropMutex();
    static void reportFailedSave(const QString& entity, const QString& fileName, int cause);

    static std::atomic<NotificationHub*> m_Instance;
};
