#pragma once
// One link to one sensor unit: a USB serial port, a classic Bluetooth socket or a Wi-Fi bridge
// connection. Links move bytes only: they open and close their port, write what they are given
// and announce every chunk they read; the interface manager cuts frames and identifies units.
//
// A link is created on the main thread, registered with the interface manager and then lives in
// the manager's worker thread: the manager reaches init, doConnect, doDisconnect, write and
// closePort only by queued invocations, and reads identifier, type, Rank and isConnected
// directly.

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;

class RemoteInterface : public QObject
{
    Q_OBJECT

public:
    enum interfaceType { USB = 0, Bluetooth = 1, WLAN = 2 };
    Q_ENUM(interfaceType)

    explicit RemoteInterface(QObject* parent = nullptr);
    ~RemoteInterface() override;

    // Stores the thread, runs init() when it starts and moves the link there. `name` is for
    // links that move objects of their own. The link is to be set up (setAutoConnect) before.
    virtual void registerWorkerThread(QThread* thread, QString name);
    // init() in the link's thread, after what the registering thread handed over with the link.
    Q_INVOKABLE void initInThread();
    // deleteLater() of a registered link, with what this thread did to the link handed over to
    // the link's thread, which deletes it.
    void disposeLater();
    // Write preference: among a unit's connected links the lowest rank carries the writes.
    virtual int Rank() = 0;
    // The link's key in the registry, unique among all registered links.
    virtual QString identifier() = 0;
    virtual bool isConnected() = 0;
    virtual interfaceType type() = 0;
    // Bytes waiting in the underlying port.
    virtual quint32 bytesAvailable() = 0;

    // Whether init() opens the link at once; set by the manager at registration.
    void setAutoConnect(bool connect) { autoConnect = connect; }
    quint8 getLinkQuality() const { return linkQuality; }

public slots:
    // Opens the link; on success didConnect(identifier()) follows.
    virtual bool doConnect(bool connectBurst) = 0;
    // Closes the port (closePort) and reports didDisconnect(identifier()).
    virtual void doDisconnect() = 0;
    // Sends the bytes as they are.
    virtual void write(QByteArray Message) = 0;
    // Silences or closes the underlying port.
    virtual void closePort() = 0;
    // Runs in the link's thread: creates the port objects and, with autoConnect, opens the link.
    virtual void init() = 0;

signals:
    void newLinkQuality(qint8 linkQuality);
    void dataReceived(QString identifier);
    void dataReceived(QString identifier, QByteArray dataRead);
    void readyRead(QString identifier);
    void interfaceIsBlocked(QString identifier);
    void didConnect(QString identifier);
    void failedToConnect(QString identifier);
    void didDisconnect(QString identifier);
    void readyRead();

protected:
    bool event(QEvent* e) override;

    bool autoConnect = false;
    QThread* workerThread = nullptr;
    quint8 linkQuality = 0;
};
