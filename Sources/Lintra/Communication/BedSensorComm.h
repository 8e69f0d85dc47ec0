#pragma once
// Host side of the request/answer protocol of the bed's two load-cell boards on one serial
// line: frames with a CRC-16/CCITT-FALSE, one blocking exchange per request, and a signal
// per sample. Lives in the bed sensor worker's thread and is used only there.
//
// A bad answer (none, short, damaged, of the wrong length) fails its exchange only; the link
// is reported lost (sensorDisconnected) when the port is closed or reports an error.

#include "Lintra/Communication/BedFrameReader.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

class BedSensorComm : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 funcOffset = 3;
    static constexpr quint32 dataOffset = 5;
    static constexpr quint32 kFrameHeaderLength = BedFrameReader::kHeaderLength;
    static constexpr quint32 kCRClength = BedFrameReader::kCrcLength;
    static constexpr quint32 kWaitWrittenMsec = 1000;
    static constexpr quint32 kWaitReadMsec = 1000;
    // Once an answer has begun, a pause this long ends it: a board sends its answer at once.
    static constexpr quint32 kWaitQuietMsec = 50;

    // Scoped: the enumerator Version would otherwise hide the record Version.
    enum class functionCodes : quint8 {
        GetSensorData = 0x47, // G
        SensorData = 0x44,    // D
        StartMeasure = 0x4D,  // M
        StopMeasure = 0x53,   // S
        Acknowledge = 0x41,   // A
        GetVersion = 0x58,    // X
        Version = 0x56,       // V
        GetId = 0x49,         // I
        Id = 0x46             // F
    };
    enum answerLength : quint16 { IdLen = 12, VersionLen = 10, DataLen = 14, AckLen = 0 };

    // How an exchange ended.
    enum class AnswerStatus {
        Good,
        NoAnswer,    // not a byte
        Short,       // bytes, but no complete frame (a cut answer, garbage)
        BadCrc,      // a complete frame for us whose CRC failed
        WrongLength, // a good frame with another payload length than the request's answer
        LinkLost     // the port is closed or reported an error
    };
    static QString describe(AnswerStatus status);

    struct FrameFormat
    {
        quint8 sync = 0x55;
        quint8 da = 0;
        quint8 sa = 0;
        quint8 func = 0;
        quint8 len = 0;
        QByteArray payload;
    };
    struct Version
    {
        quint16 SW_Revision = 0;
        quint16 SW_Revision_Mod = 0;
        quint16 HwRevision = 0;
    };
    struct SensorID
    {
        quint64 HighPart = 0;
        quint32 LowPart = 0;
    };
    // The values of a sensor-data answer.
    struct SensorData
    {
        quint16 id = 0;
        qint32 channel[4] = { 0, 0, 0, 0 };
        bool isSensorData = false; // the answer's function code is SensorData
    };

    // Reads the device from "Hospital/BedSensorDevice"; the port is opened by open().
    explicit BedSensorComm(QObject* parent = nullptr);

    bool open();
    // Closes the port; the next open() opens the device anew (a replugged adapter).
    void close();
    // Closes the port and schedules its deletion; the object cannot talk afterwards.
    void stop();
    bool isOpen() const;
    QString portName() const;

    // Waits of one exchange (tests shorten them). The whole receive of one answer ends
    // after at most twice the read wait, however the bytes trickle in, and `quietMsec` after
    // the last byte when no good frame has come.
    void setWaitTimes(int writtenMsec, int readMsec, int quietMsec = kWaitQuietMsec);

    static quint16 calculate_CRC16(const char* bytes, quint16 length);
    // The request bytes on the wire: header, payload, CRC low byte, CRC high byte.
    static QByteArray composeFrame(const FrameFormat& frame);

    // One exchange: stale bytes in the port are dropped, the request is written and the answer
    // frame read (see BedFrameReader). Logs a failure; emits sensorDisconnected when the link
    // is lost. Returns the answer frame (what was received when it failed).
    QByteArray communicate(const FrameFormat& frame, quint16 expectedPayloadLength, bool* success);
    // The same without logging or signal; the status says how it ended.
    QByteArray exchange(const FrameFormat& frame, quint16 expectedPayloadLength, AnswerStatus* status);
    // How the last exchange ended.
    AnswerStatus lastStatus() const { return status; }

    // ---- answer frames ----
    // An answer to a request that expects `expectedPayloadLength` payload bytes is good when
    // it holds at least header, payload and CRC, and the CRC after the payload (low byte
    // first) matches the bytes before the answer's last two.
    static bool checkAnswer(const QByteArray& answer, quint16 expectedPayloadLength);
    // The values of good answers; bytes an answer lacks read as 0 (false).
    static Version parseVersion(const QByteArray& answer);
    static SensorID parseId(const QByteArray& answer);
    static SensorData parseSensorData(const QByteArray& answer);
    static bool isAcknowledge(const QByteArray& answer);

    Version getVersion(quint8 board, bool* success);
    SensorID getID(quint8 board, bool* success);
    bool stopMeasure(quint8 board, bool* success);
    bool startMeasure(quint8 board, quint16 intervalMsec, bool* success);
    // One sample: emits newData for a good answer. A bad answer is not logged here (the poll
    // loop counts them, see lastStatus()); a lost link emits sensorDisconnected.
    bool getData(quint8 board, bool* success);

    quint16 getDataId0() const { return dataId0; }
    quint16 getDataId1() const { return dataId1; }

    // Little-endian readers at index; 0 and ok = false when the bytes are not there.
    static quint16 parseUInt16(const QByteArray& data, quint64 index, bool* ok);
    static qint32 parseInt24(const QByteArray& data, quint64 index, bool* ok);
    static quint32 parseUInt32(const QByteArray& data, quint64 index, bool* ok);
    static quint64 parseUInt64(const QByteArray& data, quint64 index, bool* ok);

signals:
    void newData(quint16 dataId0, qint32 dataSensor1, qint32 dataSensor2, qint32 dataSensor3, qint32 dataSensor4,
                 quint8 sensorNumber);
    void sensorDisconnected();

public slots:
    void error(QSerialPort::SerialPortError error);

private:
    FrameFormat request(quint8 board, functionCodes func, const QByteArray& payload = QByteArray()) const;
    // The answer has a function code, and it is `func`.
    static bool hasFunction(const QByteArray& answer, functionCodes func);

    QSerialPort* serialPort;
    BedFrameReader reader;
    AnswerStatus status = AnswerStatus::Good;
    // Set by a port error (other than a wait's time-out) until the port is opened again.
    bool portFailed = false;
    quint16 dataId0 = 0;
    quint16 dataId1 = 0;
    int waitWrittenMsec = kWaitWrittenMsec;
    int waitReadMsec = kWaitReadMsec;
    int waitQuietMsec = kWaitQuietMsec;
};
