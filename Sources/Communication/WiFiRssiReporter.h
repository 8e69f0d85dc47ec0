#pragma once
// Reports the signal level of the host's own Wi-Fi interface ("iwconfig"), every
// kReportIntervalMs in a thread of its own. The program carries it but does not start it.

#include <QObject>
#include <QProcess>
#include <QString>

class QThread;
class QTimer;

class WiFiRssiReporter : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 kReportIntervalMs = 5000;

    // An empty name is looked up ("ip link show") when the reporter starts.
    explicit WiFiRssiReporter(QString interfaceName = QString());
    ~WiFiRssiReporter() override;

    void registerWorkerThread(QThread* thread, QString name);
    QString interfaceName() const { return InterfaceName; }
    // The first wireless interface name ("wl..." and a number) that "ip link show" lists.
    void tryToDetermineName();
    // The level of an "iwconfig" output: level over maximum, the level alone when the maximum is
    // 0, and 0 without a level.
    static double signalLevel(const QString& output);

public slots:
    void init();
    void run();

signals:
    void newLinkQuality(double LinkQuality);

private:
    QThread* workerThread = nullptr;
    QTimer* runTimer = nullptr;
    QString InterfaceName;
};
