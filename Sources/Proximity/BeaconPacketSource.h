#pragma once
// Where the beacon scanner reads its HCI event packets from. The real source is the local
// Bluetooth adapter (HciBeaconSource); tests hand the scanner a source of their own.
// All calls come from the scanner's worker thread.

#include <QtGlobal>

class BeaconPacketSource
{
public:
    virtual ~BeaconPacketSource() = default;

    // Opens the adapter and starts an LE scan whose packets can be read. False when that is
    // not possible (no adapter, no privilege); the source has logged why and stays closed.
    virtual bool open() = 0;
    // The non-blocking descriptor that becomes readable when a packet waits; -1 while closed.
    virtual int descriptor() const = 0;
    // Reads one packet into buffer, as ::read() does: the byte count, 0 at the end of the
    // stream, or -1 with errno set (EAGAIN when no packet waits).
    virtual qint64 read(char* buffer, qint64 size) = 0;
    // Ends the scan and closes the descriptor; nothing happens when closed already.
    virtual void close() = 0;
};
