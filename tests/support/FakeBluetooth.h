#pragma once
// A Bluetooth stack for tests: an adapter that is present or not, with pairing states the test
// sets; discovery agents the test drives (devices, finished, canceled, error); RFCOMM sockets
// that play scripted connects (a unit that is off fails every try, one that fails k tries then
// succeeds) and carry bytes to and from a unit (a unit simulator behind FakeBluetoothPeer). Installs itself on construction and
// restores the Qt stack on destruction. Sockets live in the interface worker thread; the
// simulators in the test's thread.

#include "platforms/linux/BluetoothAdapter.h"
#include "platforms/linux/BluetoothDiscoveryAgent.h"
#include "platforms/linux/BluetoothSocket.h"
#include "platforms/linux/BluetoothStack.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QStringList>

#include <atomic>

namespace VelkorTest {

// What a fake socket connects to: a unit that takes the host's bytes and sends its own. Lives
// in the test's thread; a test adapts its unit simulator to it.
class FakeBluetoothPeer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void receive(const QByteArray& bytes) = 0;

signals:
    void bytesToHost(const QByteArray& bytes);
};

class FakeBluetoothStack;

class FakeDiscoveryAgent : public BluetoothDiscoveryAgent
{
    Q_OBJECT

public:
    void start() override { active = true; ++starts; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    void report(const QString& name, quint64 address) { emit deviceDiscovered(name, address); }
    void finish() { active = false; emit finished(); }
    void cancel() { active = false; emit canceled(); }
    void fail() { active = false; emit error(QStringLiteral("simulated discovery error")); }

    bool active = false;
    int starts = 0;
};

class FakeBluetoothAdapter : public BluetoothAdapter
{
    Q_OBJECT

public:
    explicit FakeBluetoothAdapter(FakeBluetoothStack* stack) : m_stack(stack) {}

    bool isPresent() const override;
    void powerOn() override {}
    Pairing pairingStatus(quint64 address) const override;
    void requestPairing(quint64 address) override;
    BluetoothDiscoveryAgent* createDiscoveryAgent() override;

private:
    FakeBluetoothStack* m_stack;
};

class FakeBluetoothSocket : public BluetoothSocket
{
    Q_OBJECT

public:
    FakeBluetoothSocket(FakeBluetoothStack* stack, QObject* parent);

    void connectToSerialPort(quint64 address) override;
    void disconnectFromService() override;
    int state() const override { return m_state.load(); }
    QByteArray readAll() override;
    qint64 write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override { return m_rx.size(); }

    quint64 address() const { return m_address; }
    // The link goes away: through closing, or straight to unconnected.
    void dropLink(bool throughClosing);

private:
    void setState(int state);
    void finishConnect();
    void detach();

    FakeBluetoothStack* m_stack;
    quint64 m_address = 0;
    std::atomic<int> m_state { Unconnected };
    QByteArray m_rx;
    QPointer<FakeBluetoothPeer> m_unit;
    QMetaObject::Connection m_fromUnit;
};

class FakeBluetoothStack : public BluetoothStack
{
public:
    FakeBluetoothStack() { BluetoothStack::setInstance(this); }
    ~FakeBluetoothStack() override { BluetoothStack::setInstance(nullptr); }

    BluetoothAdapter* createAdapter() override { return new FakeBluetoothAdapter(this); }
    BluetoothSocket* createSocket(QObject* parent) override;

    // The device at `address`: a unit that answers once `failures` tries have failed. An address
    // without a unit fails every try (a unit that is off).
    void addUnit(quint64 address, FakeBluetoothPeer* unit, int failures = 0);
    void setPairing(quint64 address, BluetoothAdapter::Pairing state);
    // The adapter's answer to an earlier pairing request: the address is paired.
    void completePairing(quint64 address) { setPairing(address, BluetoothAdapter::Pairing::Paired); }
    // Drops the connected link to `address` (in the socket's thread).
    void dropLink(quint64 address, bool throughClosing);

    int connectTries(quint64 address) const;
    QList<quint64> pairingRequests() const;
    QList<QPointer<FakeDiscoveryAgent>> agents() const;

    std::atomic<bool> present { true };

    // Used by the fake objects.
    bool takeTry(quint64 address, FakeBluetoothPeer** unit);
    BluetoothAdapter::Pairing pairing(quint64 address) const;
    void recordPairingRequest(quint64 address);
    void recordAgent(FakeDiscoveryAgent* agent);

private:
    struct Peer
    {
        QPointer<FakeBluetoothPeer> unit;
        int failures = 0;
    };
    mutable QMutex m_mutex;
    QHash<quint64, Peer> m_peers;
    QHash<quint64, int> m_tries;
    QHash<quint64, BluetoothAdapter::Pairing> m_pairing;
    QList<quint64> m_pairingRequests;
    QList<QPointer<FakeDiscoveryAgent>> m_agents;
    QList<QPointer<FakeBluetoothSocket>> m_sockets;
};

} // namespace VelkorTest
