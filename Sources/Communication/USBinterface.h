#pragma once
// The link to a sensor unit plugged in by USB: a serial port (USB vendor 0x10C4, product 0x8AE8)
// opened with the port's default line settings. It lives in the interface worker thread, hands
// every chunk it reads to the interface manager and reports when the port goes away: a port
// error (unplugged, not open, or a read that fails, which is how a hung-up port shows), or the
// port lister no longer listing the port (checked every second).

#include "Communication/RemoteInterface.h"

#include <QMutex>
#include <QSerialPort>

class QTimer;

class USBinterface : public RemoteInterface
{
    Q_OBJECT

public:
    // Constructed on the main thread; the port objects are made by init() in the worker thread.
    explicit USBinterface(QString portname);
    ~USBinterface() override;

    int Rank() override { return 3; }
    QString identifier() override { return PortName; }
    // The port is open.
    bool isConnected() override;
    interfaceType type() override { return USB; }
    quint32 bytesAvailable() override;

public slots:
    bool doConnect(bool connectBurst) override;
    void doDisconnect() override;
    void write(QByteArray Message) override;
    // Blocks the port's signals: nothing more reaches the link. The port stays open until the
    // link is destroyed.
    void closePort() override;
    void init() override;
    void readData();

private slots:
    void error(QSerialPort::SerialPortError serialPortError);
    void checkPort();

private:
    const QString PortName;
    QSerialPort* serPort = nullptr;
    QTimer* checkPortTimer = nullptr;
    QMutex serPortMutex;
    // Set once the link reported didDisconnect: a port error and the port check may both see
    // the same loss, and the manager gets one report.
    bool disconnectReported = false;
};
