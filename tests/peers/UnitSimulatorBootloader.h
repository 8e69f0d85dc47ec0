#pragma once
// The unit's USB bootloader as the simulator plays it (see UnitSimulatorBootloader.cpp).
//
// "<Reboot>" with code 1 makes the unit leave its link and come back as its bootloader on a new
// pseudo-terminal. The bootloader answers single command bytes: "t" with "ready", "u" with the
// start request "C" (upload mode), "s" with the unit's serial (8 bytes, most significant first),
// "r" with "Reset\r\n", after which it restarts into the unit's firmware on a new pseudo-terminal.
// In upload mode it takes 134-byte XMODEM-CRC frames: a block with the expected number and a
// good CRC is kept and acknowledged (0x06), a repeated block is acknowledged and dropped, a bad
// one is refused (0x15); the closing frame (EOT) ends the upload with
// "BootLoader waiting for command\r\n".

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct UnitBootloader
{
    // Symbolic links kept pointing at the current pseudo-terminal of each mode (empty: none).
    QString bootloaderLink;
    QString unitLink;
    // The unit's firmware text after a completed flash (empty: unchanged).
    QByteArray firmwareAfterFlash;
    // Time between the OK to the reboot and leaving the unit's link.
    int rebootDelayMs = 200;

    // Fault switches (block numbers count from 1; each applies to the first copy only).
    bool splitReady = false;   // "ready" leaves as "re" and, 50 ms later, "ady"
    int nakBlock = 0;          // refused as if it arrived corrupted ...
    int nakCopies = 1;         // ... this many times
    QByteArray readyText = "ready";
    int silentBlock = 0;       // not answered at all
    int lateAckBlock = 0;      // answered lateAckMs late, later input waits behind it
    int lateAckMs = 1500;
    int ackDelayMs = 0;        // a slow bootloader: every new block is answered this late
    int unplugAtBlock = 0;     // the pseudo-terminal closes when this block arrives
    bool silent = false;       // a hung bootloader: takes every byte and answers nothing

    // What happened.
    bool active = false;       // the unit is in its bootloader
    QByteArray image;          // the blocks kept by the current or last upload
    bool uploadComplete = false;
    int blocksReceived = 0;    // every block frame taken, copies included
    int resets = 0;
    int uploadRequests = 0;    // "u" commands
    int closingNumber = -1;    // block number of the last closing frame
    bool aborted = false;      // an abort frame (CAN) came

    // Internal.
    QByteArray buffer;
    bool uploading = false;
    bool stalled = false;
    quint32 expectedBlock = 1;
    int naks = 0;
    bool silentDone = false;
    bool lateDone = false;
    bool unplugDone = false;
};
