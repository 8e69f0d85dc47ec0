#pragma once
// One Bluetooth Low Energy advertisement as the scanner reads it from an HCI event packet:
// the advertiser's address, its advertised local name and the signal strength.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct BeaconAdvertisement
{
    QString address;   // "C0:FF:EE:00:11:22": most significant byte first, upper case
    QString name;      // advertised local name, empty when the report carries none
    qint8 rssi = 0;    // dBm

    // Longest local name that is kept; a longer one reads as no name.
    static constexpr int kMaxNameLength = 29;

    // Reads the first report of an HCI LE Meta event packet (counted from the packet-type byte):
    // byte 3 subevent, bytes 7..12 the address (least significant byte first), byte 13 the data
    // length L, bytes 14..13+L the advertising data, byte 14+L the RSSI. False for packets
    // that are not an LE advertising report or that end before the RSSI byte.
    static bool parse(const QByteArray& packet, BeaconAdvertisement* advertisement);

    // The local name (shortened 0x08 or complete 0x09) in advertising data made of structures
    // of one length byte, one type byte and length - 1 data bytes; empty when there is none,
    // when a structure would run past the data, or when the name is longer than maxLength.
    static QString parseLocalName(const QByteArray& data, int maxLength = kMaxNameLength);
};
