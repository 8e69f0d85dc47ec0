#pragma once
// Flashes one firmware image into one unit whose USB bootloader shows up as a serial port.
//
// The dialogue: "t" every second until the bootloader answers "ready"; "u" switches it to upload
// mode; its start request "C" asks for frame 1; each data frame (134 bytes: 0x00, SOH, number,
// 255 - number, 128 data bytes padded with 0x1A, CRC-16/XMODEM of the data, high byte first) is
// answered with ACK (next frame) or NAK (the same frame again); a frame without answer is sent
// again after 1000 ms. After the last data frame a closing frame (EOT) follows; once the
// bootloader reports "BootLoader waiting for command\r\n", "r" is sent every 500 ms until it
// answers "Reset\r\n" and restarts into the new firmware.
//
// Answers are collected across reads and taken in the order they arrive, so a text split over
// two reads or joined with another answer still counts. The link ends with exactly one of
// UpgradeDoneSuccessful (the unit reset after the whole image) or UpgradeDoneFailed (port not
// opened or gone, a frame refused or unanswered ten times); it never deletes itself.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class USBcommunication : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFrameSize = 134;
    static constexpr int kDataSize = 128;
    static constexpr int kMaxSendsPerFrame = 10;
    // Quiet time after the ACK of a frame that was sent more than once.
    static constexpr int kSettleMs = 250;
    static constexpr char kStartRequest = 0x43;
    static constexpr char kAck = 0x06;
    static constexpr char kNak = 0x15;

    USBcommunication(QString portName, QString firmwareFile);
    ~USBcommunication() override;

    // The frame of the table above; header SOH, EOT when last, CAN when abort (abort wins).
    // Data longer than 128 bytes give an empty frame.
    static QByteArray composeXModemPacket(quint8 number, QByteArray data, bool last, bool abort);
    // CRC-16/XMODEM over the bytes from start up to, not including, end.
    static quint16 CRC_calc(const quint8* start, const quint8* end);
    // Names the first byte of an answer for the log.
    static QString decodeAnwser(const QByteArray& answer);

    QString getPortName() const { return portName; }
    // The image could be loaded and the dialogue started.
    bool isActive() const { return active; }
    // Why the link failed, once UpgradeDoneFailed came; empty before.
    QString failureReason() const { return failure; }

signals:
    void progress(QString Port, double Progress);
    void UpgradeDone(QString Portname);
    void UpgradeDoneSuccessful(QString Portname);
    void UpgradeDoneFailed(QString Portname);

public slots:
    void ackTimeout();
    void rebootTimeout();

private slots:
    void readFromUSB();
    void checkForDeviceReady();
    void disconnected();
    void portError(QSerialPort::SerialPortError error);

private:
    void StartUpdate(QString portName);
    void processAnswers();
    void processAnswer(const QByteArray& answer);
    void SendPacket();
    void SendLastPacket();
    void sendNext();
    void closePort();
    // Ends the link with the failure signal (once), sending an abort frame when `abortTransfer`.
    void fail(const QString& reason, bool abortTransfer);

    QSerialPort* serPort = nullptr;
    QTimer ackTimeOut;
    QTimer downloadInitTimer;
    QTimer rebootTimeOut;
    QByteArray Packet;
    quint32 packetNumber = 1;
    bool isLastPacket = false;
    bool transferDone = false;
    QByteArray CryptedFirmware;
    QFile InputFile;
    QString portName;
    QString failure;

    QByteArray received;      // answers not yet taken
    bool active = false;
    bool resetting = false;   // the end message came; "r" is being sent
    bool ended = false;       // a result signal was emitted
    int sendsOfFrame = 0;     // copies of the current frame sent
    bool awaitingAnswer = false; // a data frame went out and its ACK or NAK is due
    bool settling = false;    // answers to extra copies of the frame just acknowledged are dropped
};
