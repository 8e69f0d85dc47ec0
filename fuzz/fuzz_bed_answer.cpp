// Feeds arbitrary bytes as answers of a bed load-cell board to the answer check and the
// readers of BedSensorComm. Byte 0 picks the request answered (bits 0-1: version, identity,
// acknowledge, sensor data) and whether the target cuts the answer to its length and puts the
// right CRC in (bit 2), so the readers are reached without guessing a CRC; the rest is the answer.
#include "FuzzEnvironment.h"

#include "Lintra/Communication/BedSensorComm.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const quint16 kPayloadLength[] = { BedSensorComm::VersionLen, BedSensorComm::IdLen,
                                              BedSensorComm::AckLen, BedSensorComm::DataLen };
    const quint8 selector = data[0];
    const quint16 payloadLength = kPayloadLength[selector & 3];
    QByteArray answer = FuzzEnvironment::bytes(data + 1, size - 1);
    const int frameLength = int(payloadLength + BedSensorComm::kFrameHeaderLength + BedSensorComm::kCRClength);
    const bool withCrc = (selector & 4) && answer.size() >= frameLength;
    if (withCrc) {
        answer = answer.left(frameLength);
        const quint16 crc = BedSensorComm::calculate_CRC16(answer.constData(), quint16(frameLength - 2));
        answer[frameLength - 2] = char(crc & 0xFF);
        answer[frameLength - 1] = char(crc >> 8);
    }

    const bool good = BedSensorComm::checkAnswer(answer, payloadLength);
    if (withCrc && !good)
        std::abort();
    if (good) {
        switch (selector & 3) {
        case 0:
            BedSensorComm::parseVersion(answer);
            break;
        case 1:
            BedSensorComm::parseId(answer);
            break;
        case 2:
            BedSensorComm::isAcknowledge(answer);
            break;
        default:
            BedSensorComm::parseSensorData(answer);
            break;
        }
    }
    return 0;
}
