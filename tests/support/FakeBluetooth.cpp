/*
 * Plays the radio side of connects, links and pairings without hardware. The stack holds the
 * shared tables under its mutex; adapters and sockets ask it for pairing states and for the
 * outcome of each connect try. A connected socket exchanges bytes with its unit through signals
 * and queued calls, since the two may live in different threads. The test scripts the outcomes
 * beforehand and afterwards reads the recorded tries, requests and agents.
 */
#include "FakeBluetooth.h"

#include <QMutexLocker>
#include <QTimer>

namespace VelkorTest {

bool FakeBluetoothAdapter::isPresent() const
{
    return m_stack->present;
}

BluetoothAdapter::Pairing FakeBluetoothAdapter::pairingStatus(quint64 address) const
{
    return m_stack->pairing(address);
}

void FakeBluetoothAdapter::requestPairing(quint64 address)
{
    m_stack->recordPairingRequest(address);
}

BluetoothDiscoveryAgent* FakeBluetoothAdapter::createDiscoveryAgent()
{
    if (!m_stack->present)
        return nullptr;
    auto* agent = new FakeDiscoveryAgent;
    m_stack->recordAgent(agent);
    return agent;
}

FakeBluetoothSocket::FakeBluetoothSocket(FakeBluetoothStack* stack, QObject* parent)
    : BluetoothSocket(parent)
    , m_stack(stack)
{
}

void FakeBluetoothSocket::setState(int state)
{
    // Listeners hear of real changes alone; setting the current state again emits nothing.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FakeBluetoothSocket::connectToSerialPort(quint64 address)
{
    if (m_state != Unconnected)
        return;
    m_address = address;
    setState(ServiceLookup);
    setState(Connecting);
    // The outcome arrives later, as from a radio.
    QTimer::singleShot(0, this, &FakeBluetoothSocket::finishConnect);
}

void FakeBluetoothSocket::finishConnect()
{
    // A disconnect may have come between the request and this call; the try is then dropped
    // without being counted.
    if (m_state != Connecting)
        return;
    FakeBluetoothPeer* unit = nullptr;
    if (!m_stack->takeTry(m_address, &unit)) {
        setState(Unconnected);
        return;
    }
    m_unit = unit;
    // The unit's bytes reach this socket in its own thread.
    m_fromUnit = connect(unit, &FakeBluetoothPeer::bytesToHost, this, [this](const QByteArray& bytes) {
        // Bytes that are delivered while the link is not up are discarded.
        if (m_state != Connected)
            return;
        m_rx.append(bytes);
        emit readyRead();
    });
    // Comes last, so a listener that writes as soon as it hears of the connection already finds
    // the unit in place.
    setState(Connected);
}

void FakeBluetoothSocket::detach()
{
    disconnect(m_fromUnit);
    m_unit = nullptr;
    m_rx.clear();
}

void FakeBluetoothSocket::disconnectFromService()
{
    if (m_state == Unconnected)
        return;
    // Runs before the state signals, so listeners find the receive buffer empty: unread bytes are
    // lost with the link.
    detach();
    setState(Closing);
    setState(Unconnected);
}

void FakeBluetoothSocket::dropLink(bool throughClosing)
{
    if (m_state != Connected)
        return;
    detach();
    if (throughClosing)
        setState(Closing);
    setState(Unconnected);
}

QByteArray FakeBluetoothSocket::readAll()
{
    QByteArray bytes;
    // The swap leaves the buffer empty, so each byte is handed out once.
    bytes.swap(m_rx);
    return bytes;
}

qint64 FakeBluetoothSocket::write(const QByteArray& bytes)
{
    if (m_state != Connected || !m_unit)
        return -1;
    // The unit may be destroyed before the queued call runs; the guarded pointer then turns null
    // and the bytes are dropped. The returned size therefore says that they were queued, not that
    // they were received.
    QPointer<FakeBluetoothPeer> unit = m_unit;
    QMetaObject::invokeMethod(
        unit, [unit, bytes] {
            if (unit)
                unit->receive(bytes);
        },
        Qt::QueuedConnection);
    return bytes.size();
}

BluetoothSocket* FakeBluetoothStack::createSocket(QObject* parent)
{
    auto* socket = new FakeBluetoothSocket(this, parent);
    QMutexLocker l(&m_mutex);
    m_sockets.append(socket);
    return socket;
}

void FakeBluetoothStack::addUnit(quint64 address, FakeBluetoothPeer* unit, int failures)
{
    QMutexLocker l(&m_mutex);
    // Adding an address again replaces its unit and its remaining failures, while the count of
    // tries goes on.
    m_peers.insert(address, Peer { unit, failures });
}

void FakeBluetoothStack::setPairing(quint64 address, BluetoothAdapter::Pairing state)
{
    QMutexLocker l(&m_mutex);
    m_pairing.insert(address, state);
}

void FakeBluetoothStack::dropLink(quint64 address, bool throughClosing)
{
    QList<QPointer<FakeBluetoothSocket>> sockets;
    {
        QMutexLocker l(&m_mutex);
        // Works on a copy, so the mutex is not held while the calls are posted.
        sockets = m_sockets;
    }
    for (const QPointer<FakeBluetoothSocket>& socket : sockets) {
        if (!socket)
            continue;
        FakeBluetoothSocket* s = socket.data();
        // The address is compared inside the posted call, because it belongs to the socket's
        // thread and no lock guards it.
        QMetaObject::invokeMethod(
            s, [s, address, throughClosing] {
                if (s->address() == address)
                    s->dropLink(throughClosing);
            },
            Qt::QueuedConnection);
    }
}

int FakeBluetoothStack::connectTries(quint64 address) const
{
    QMutexLocker l(&m_mutex);
    return m_tries.value(address);
}

QList<quint64> FakeBluetoothStack::pairingRequests() const
{
    QMutexLocker l(&m_mutex);
    return m_pairingRequests;
}

QList<QPointer<FakeDiscoveryAgent>> FakeBluetoothStack::agents() const
{
    QMutexLocker l(&m_mutex);
    return m_agents;
}

bool FakeBluetoothStack::takeTry(quint64 address, FakeBluetoothPeer** unit)
{
    QMutexLocker l(&m_mutex);
    // Counted before the outcome is known, so failed tries and addresses without a unit are
    // included.
    ++m_tries[address];
    auto it = m_peers.find(address);
    if (it == m_peers.end() || !it->unit)
        return false;
    // With failures at 2, the first and second try fail and the third connects; later tries
    // succeed too.
    if (it->failures > 0) {
        --it->failures;
        return false;
    }
    *unit = it->unit.data();
    return true;
}

BluetoothAdapter::Pairing FakeBluetoothStack::pairing(quint64 address) const
{
    QMutexLocker l(&m_mutex);
    return m_pairing.value(address, BluetoothAdapter::Pairing::Unpaired);
}

void FakeBluetoothStack::recordPairingRequest(quint64 address)
{
    QMutexLocker l(&m_mutex);
    // Just a record: the pairing state stays as it is until the test sets it.
    m_pairingRequests.append(address);
}

void FakeBluetoothStack::recordAgent(FakeDiscoveryAgent* agent)
{
    QMutexLocker l(&m_mutex);
    // Kept as guarded pointers, so the entry of a deleted agent reads as null.
    m_agents.append(agent);
}

} // namespace VelkorTest
