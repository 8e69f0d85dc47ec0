#pragma once
// The serial ports of the system as the USB port scan and the USB links see them: name, USB
// vendor and product, and whether a port is still there. Production uses the system's list plus
// the paths named in "Interfaces/ExtraSerialPorts" (pseudo-terminals of simulators and demos,
// listed with the units' vendor and product when the path exists); tests install a lister of
// their own (tests/support/FakeSerialPortLister.h). Called from the main thread (scan) and the
// interface worker thread (port checks): implementations are thread-safe.

#include <QList>
#include <QString>
#include <QtGlobal>

class SerialPortLister
{
public:
    struct Port
    {
        QString name;  // what the link opens and uses as its identifier
        bool hasIdentifiers = false;
        quint16 vendor = 0;
        quint16 product = 0;
    };

    // USB identifiers of the sensor units' serial ports.
    static constexpr quint16 kUnitVendor = 0x10C4;
    static constexpr quint16 kUnitProduct = 0x8AE8;

    virtual ~SerialPortLister() = default;

    virtual QList<Port> availablePorts() const;
    // The port is still listed (for a listed path: the path still exists).
    virtual bool isPresent(const QString& portName) const;

    // The lister in use (the system's unless a test installed another).
    static SerialPortLister* instance();
    // Installs a lister (not owned); nullptr restores the system's.
    static void setInstance(SerialPortLister* lister);
};
