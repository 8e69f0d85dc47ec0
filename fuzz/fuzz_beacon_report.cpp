// Feeds arbitrary bytes as one UDP datagram of a beacon anchor to the report decoder
// (BeaconReceiver::decodeReport). Aborts when a report it accepts breaks the decoder's promise
// (a tag of six hexadecimal pairs, an RSSI of -127 .. -1 dBm), or when the accepted report,
// written again as an anchor writes it, does not decode to the same values.
#include "FuzzEnvironment.h"

#include "Proximity/BeaconReceiver.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QRegularExpression tagForm(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    BeaconReceiver::Report report;
    report.rssi = 5; // untouched by a refused datagram
    if (!BeaconReceiver::decodeReport(FuzzEnvironment::bytes(data, size), &report)) {
        if (report.rssi != 5 || !report.tag.isNull() || report.timeStamp != 0)
            std::abort();
        return 0;
    }
    if (!tagForm.match(report.tag).hasMatch() || report.rssi >= 0 || report.rssi < -127)
        std::abort();

    QByteArray again;
    QDataStream out(&again, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out.setByteOrder(QDataStream::BigEndian);
    out << QStringLiteral("anchor") << report.timeStamp << report.tag << report.rssi;
    BeaconReceiver::Report decoded;
    if (!BeaconReceiver::decodeReport(again, &decoded) || decoded.tag != report.tag
        || decoded.timeStamp != report.timeStamp || decoded.rssi != report.rssi)
        std::abort();
    return 0;
}
