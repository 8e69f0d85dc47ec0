#pragma once
// A sensor unit as the host sees it on its link, written from the protocol's description alone
// (its own frame cutter, its own answer builder; it never uses the program's message code).
//
// The host writes request frames "<msg>", number, tag, payload, "</msg>" CR LF; the unit answers
// each with one frame that repeats the number: "<OK>" for a command, the answer tag and data of
// fixed length for a query, "<NOK>" and a signed error code for a refusal (-21 for a tag it does
// not know, -14 for a payload of the wrong length).
//
// Two ways to reach it:
// - in process: hand the host's bytes to receive(); answers come out of bytesToHost();
// - a pseudo-terminal: openPty() makes the pair, sets the slave raw before anyone opens it and
//   serves the master; unplug() closes the master, which the host sees as a lost link. The host
//   is given a link of this plug's own (slavePath()), removed at unplug: a host that keeps
//   trying the port of an unplugged unit finds nothing there, never the pseudo-terminal that
//   another test's unit got under the freed number.
//
// Flash: "<GetFlashPage>" (4-byte address) and "<GetFlashPages>" (8-byte range of at most 40
// pages, one "<SndFlashPage>" frame per page numbered request + k) read the flash image of the
// state; "<DeleteBlock>" erases a block. Later issues add the live stream and bootloader here.
//
// Recording: the record switch ("<SetFeature>" index 6) on puts the unit into the running state
// and opens a recording under the measurement id it was last given: a table entry without a
// stop, the header page at the next free page, then sample pages written as samples fall due
// (base frequency times the recorder's time scale); the switch off writes the rest, closes the
// table entry at the last page written and puts the unit back to idle. As a unit does, it records
// at the base frequency "<SetBaseFreq>" gave it (the recorder's until then) and the channels
// "<AddTrack>" asked for since the last "<ResetTracks>" (the recorder's tracks while none were).
// What was recorded is kept as raw values per measurement, track and sample number.
//
// Running: a recording that stores the ground-contact channels of the running edition's set-up
// (0x8014 to 0x8016) comes from a unit on a runner's foot (UnitSimulatorGait.cpp): its motion
// channels follow the foot through stance and swing, and the unit reports each ground contact it
// detects at the contact's end.
//
// Timed recording: "<SetTime>" sets the unit's clock, "<SetRecStart>" and "<SetRecEnd>" the
// window (seconds since 1970 UTC), REC_ON_TIME (feature 16) arms it. An armed unit waits in
// STATE_WAIT_RECORD, records from the start second on and stops at the end second.

#include "UnitFlashImage.h"
#include "UnitSimulatorBootloader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

class UnitSimulator : public QObject
{
    Q_OBJECT

public:
    // One request frame as the unit understood it.
    struct Request
    {
        quint8 number = 0;
        QByteArray tag;     // "<...>", empty when the frame carried none
        QByteArray payload; // everything between the tag and the end token
        quint64 sequence = 0; // order of arrival over all simulated units of the process
    };

    // One track the unit records: its header entry (width 0: announced, not stored), the
    // widths of its value's fields, signed or not.
    struct RecordTrack
    {
        UnitFlash::HeaderTrack header;
        QVector<int> componentWidths;
        bool isSigned = true;
        // Recorded with the values of a person's day (activityValue) in place of rawValue.
        bool activity = false;
    };
    // The runner's foot of a recording that stores ground contacts: strides of this foot per
    // second, the ground contact's mean length, the first touchdown after the recording's start,
    // and where in its stride the foot starts (0 to 1; below 0: half a stride on for an odd
    // serial, none for an even one, so that the two feet of a kit alternate).
    struct Gait
    {
        double strideHz = 1.4;
        double contactSeconds = 0.22;
        double leadSeconds = 0.3;
        double phase = -1.0;
    };
    // Raw values recorded: measurement id -> track id -> sample number -> field values.
    using Recorded = QMap<quint64, QMap<quint16, QMap<quint32, QVector<qint64>>>>;
    struct Recorder
    {
        // The unit's base frequency until "<SetBaseFreq>" sets one.
        quint16 baseFrequency = 100;
        // The tracks a recording stores while no "<AddTrack>" asked for channels; with
        // tracksFromSetup, also how the unit stores a channel listed here when one is asked for.
        QVector<RecordTrack> tracks {
            { { 0x113, 6, 1, 2 }, { 2, 2, 2 }, true },
            { { 0x210, 0, 1, 0 }, {}, true },
            { { 0x310, 2, 1, 0 }, { 2 }, true },
            { { 0x610, 1, 4, 0 }, { 1 }, false },
            { { 0x312, 4, 10, 0 }, { 4 }, true },
        };
        // Samples fall due at baseFrequency * timeScale per second of the unit's clock.
        double timeScale = 1.0;
        quint32 maxSamples = 0; // a recording holds at most this many samples; 0: no limit
        // A recording's samples fill at most this many pages after its header: the sample that
        // would open one more page is not taken, nor any after it; 0: no limit.
        quint32 maxPages = 0;
        // Off: sample packets without the check value over sample number and values, as firmware
        // before 170704000001 writes them (the unit's firmware text is set apart).
        bool sampleCheck = true;
        // On (as the firmware does): a recording stores the channels "<AddTrack>" asked for
        // (when any) in place of the tracks above, in the set-up's order and with its
        // configuration index. A channel listed above is stored as listed there (fields, sign,
        // down-sampling); the motion sensors' axes (0x110 to 0x112, 0x120 to 0x122, 0x130 to
        // 0x132) otherwise as signed 2-byte values with the set-up's down-sampling (0 counts as
        // 1); other channels are announced in the header without being stored. Off: a unit that
        // records the tracks above whatever its set-up asked for.
        bool tracksFromSetup = true;
        int writeIntervalMs = 100;
        // On: the magnetometer axes (0x130 to 0x132) of a recording hold the earth's field (48 uT)
        // around a hard-iron offset while the unit is turned in every direction, as a
        // calibration asks of the user (turnedFieldValue). Off: counts as rawValue gives them,
        // a field of no plausible size.
        bool turnedInEveryDirection = false;
        Gait gait;
        quint32 nextFreePage = UnitFlash::address(0, 3, 0);
        QList<QByteArray> tableEntries;
        Recorded recorded;
        // The tracks each recording stored (its header's), by measurement id.
        QMap<quint64, QVector<RecordTrack>> recordedTracks;
    };

    // The heart-rate belt scan: after the OK to "<StartBtleScan>" the unit pushes one
    // "<PushBtleScan>" frame: a big-endian text length (the text's, plus lengthDelta) and the
    // text, in two writes when splitAt is above 0.
    struct BeltScan
    {
        QByteArray text = QByteArrayLiteral("A1B2C3D4E5F6,t2 RSSI:-61 TYPE:CONN NAME:Polar H10 1\r\n"
                                            "0A0B0C0D0E0F,t3RSSI:-7TYPE:CONNNAME:Belt-2_X\r\n");
        int lengthDelta = 0;
        int splitAt = 0;
    };

    // Live mode: while LIVE_USB or LIVE_BT (features 4, 5) is on, the unit pushes its recording
    // header (the recorder's tracks, the base frequency of "<SetBaseFreq>" or the recorder's), then
    // live packets AA 55 n <sample packets> BB 66, outside any frame, as samples fall due. Both
    // off ends the stream; with STREAM_TIMEOUT (feature 25) on, so does a "<StreamPing>" that
    // stays away for timeoutMs. Each stream numbers its samples from 0.
    struct Live
    {
        int tickMs = 10;
        int timeoutMs = 25000;
        double timeScale = 1.0;
        // Raw values sent per stream: track id -> sample number -> field values.
        QList<QMap<quint16, QMap<quint32, QVector<qint64>>>> sessions;
        int headersSent = 0;
        int timeouts = 0;
    };

    // What the unit answers with and keeps.
    struct State
    {
        quint64 serial = 0x1122334455667788ull;
        QByteArray firmware = QByteArrayLiteral("170704000001-sim"); // 16 bytes at most
        quint16 batteryMillivolts = 3987;
        quint8 charging = 0x02;
        quint8 chargingCurrent = 120;
        quint8 state = 4;
        quint64 features = 0x0000000080000011ull;
        quint64 btAddress = 0x00a0b0c0d0e0ull;
        quint64 btleAddress = 0x00c1c2c3c4c5ull;
        quint64 doriEUI = 0x0102030405060708ull;
        quint64 doriNID = 0xCAFEull;
        quint8 connectedInterfaces = 0x03;
        // The last flash address written: lun (1 byte), block (2 bytes), page (1 byte).
        quint32 lastAddress = 0x00001005u;
        // Current values: sample number, then per channel its identifier and raw 32-bit value.
        quint32 sampleNumber = 4711;
        QVector<QPair<quint16, quint32>> currentValues { { 0x111, 0xFFFFFFF6u }, { 0x610, 0xFFFFFFF6u } };
        // What the set commands stored, by command tag (the payload as received).
        QMap<QByteArray, QByteArray> stored;
        QList<QByteArray> tracks; // payloads of "<AddTrack>", cleared by "<ResetTracks>"
        // The flash image, packed address (lun << 24 | block << 8 | page) to its 2048 bytes;
        // a page not listed reads as erased (0xFF). Built with UnitFlashImage.
        QMap<quint32, QByteArray> flash;
        Recorder recorder;
        BeltScan beltScan;
        Live live;
    };

    // Fault switches, each off by default.
    struct Faults
    {
        int dropAnswers = 0;             // the next k answers are not sent
        int answerDelayMs = 0;           // answers leave this late
        int chunkSize = 0;               // every write is split into chunks of n bytes
        bool wrongNumber = false;        // answers carry the request's number + 1
        bool extraDataByte = false;      // answers carry one data byte too many
        std::optional<qint8> refuseWith; // every request is refused with this code
        QByteArray junkBetweenFrames;    // sent in front of every answer frame
        bool ignoreGetSerial = false;    // "<GetSerial>" gets no answer
        bool serialZero = false;         // "<GetSerial>" is answered with serial 0
        int serialAnswersTooLong = 0;    // the next k answers to "<GetSerial>" carry 9 data bytes
        bool leaveAfterFarewell = false; // the link drops right after the OK to "<Reboot>" or "<PowerOff>"
        int junkInsteadOfAnswers = 0;    // every request is answered by this many junk bytes, no frame
        // Flash page frames: the page frame with this index (counted over all page frames sent
        // from now on, from 0) carries 2048 + pageLengthDelta data bytes.
        int badPageFrame = -1;
        int pageLengthDelta = 0;
        // The first frame of the page at this packed address carries 2048 + pageLengthDelta data
        // bytes; then the switch is off.
        std::optional<quint32> badPageAt;
        // With this on, badPageAt stays on: every frame of that page is damaged.
        bool badPageAtKept = false;
        // The first single-page read ("<GetFlashPage>") of the page at this packed address gets
        // no answer; then the switch is off.
        std::optional<quint32> silentPageAt;
        // The next range read answers only this many pages, then the unit falls silent for it.
        int rangeStopsAfter = -1;
        std::optional<qint8> refuseRangeReadsWith; // every "<GetFlashPages>" is refused with this code
        QMap<QByteArray, qint8> refuseCommands;    // requests of these tags are refused with the code
        // One request of a tag refused: the request of `tag` that comes after `skip` more of
        // that tag is refused with `code`; then the switch is off again.
        struct OneRefusal
        {
            QByteArray tag;
            int skip = 0;
            qint8 code = -1;
        };
        std::optional<OneRefusal> refuseOne;
        // A unit refuses the record switch on while it records (ERROR_ALREADY_RECORDING); with
        // this on it answers OK and goes on recording.
        bool acceptSecondRecordStart = false;
        // A unit refuses page reads outside its flash (2 logical units, 4096 blocks, 64 pages)
        // with ERROR_FLASH_ADDRESS; with this on it serves them as erased pages.
        bool serveInvalidAddresses = false;
        // The unit drops its link, unanswered, on the next request of this tag (once), after
        // letting `dropLinkSkip` more of them pass; a "<Reboot>" into the bootloader is carried
        // out all the same.
        QByteArray dropLinkOn;
        int dropLinkSkip = 0;
        // The unit freezes on the next request of this tag (once), after letting `freezeSkip`
        // more of them pass: freezeRequested() is emitted before the request is handled, so a
        // unit in a process of its own stops there (SIGSTOP) and answers it once resumed.
        QByteArray freezeOn;
        int freezeSkip = 0;
    };

    static constexpr qint8 kNotUnderstood = -21;
    static constexpr qint8 kWrongArgumentLength = -14;
    static constexpr qint8 kAlreadyRecording = -1;
    static constexpr qint8 kFlashAddress = -12;
    static constexpr int kComTestFrames = 100;
    static constexpr int kComTestBlockSize = 4096;
    static constexpr int kPageSize = 2048;
    // Feature bit of the communication test: page reads answer with the test pattern.
    static constexpr int kComTestFeature = 22;
    static constexpr int kRecordFeature = 6;
    static constexpr int kRecOnTimeFeature = 16;
    static constexpr int kLiveUsbFeature = 4;
    static constexpr int kLiveBtFeature = 5;
    static constexpr int kStreamTimeoutFeature = 25;
    static constexpr quint8 kStateIdle = 2;
    static constexpr quint8 kStateWaitRecord = 3;
    static constexpr quint8 kStateRunning = 4;

    explicit UnitSimulator(QObject* parent = nullptr);
    ~UnitSimulator() override;

    State& state() { return m_state; }
    // The bootloader the unit restarts into on "<Reboot>" with code 1 (UnitSimulatorBootloader.h).
    UnitBootloader& bootloader() { return m_bootloader; }
    // Opens a new pseudo-terminal for the bootloader (the unit is back in it after an unplug).
    bool plugBootloader();
    Faults& faults() { return m_faults; }
    // Every request frame the unit has cut, in order.
    const QList<Request>& requests() const { return m_requests; }
    // Page reads ("<GetFlashPage>", "<GetFlashPages>") the unit answered with pages although
    // their address lay outside its flash (with serveInvalidAddresses on).
    int invalidPageReadsServed() const { return m_invalidPagesServed; }
    // True when the packed address names a page of the flash.
    static bool isValidPageAddress(quint32 packed);

    // Bytes from the host: collected, cut at the end token, each request answered.
    void receive(const QByteArray& bytes);
    // Requests that arrived while an answer to an earlier one was still on its way (a host that
    // waits for each answer makes none).
    int overlappingRequests() const { return m_overlapping; }
    // Bytes the unit sends on its own, answering nothing.
    void push(const QByteArray& bytes) { writeNow(bytes); }

    // The unit's frame cutter: takes every complete frame off the front of `buffer` (bytes in
    // front of "<msg>" are dropped with it) and leaves an incomplete rest. A frame without a
    // start token, or too short for a number, yields nothing.
    static QList<Request> cutFrames(QByteArray& buffer);
    // The unit's frame builder.
    static QByteArray frame(quint8 number, const QByteArray& tag, const QByteArray& data = QByteArray());

    // Pseudo-terminal form. openPty() returns false (and says why in errorString()) when no pair
    // could be made. slavePath() is a link to the slave that lives as long as this plug.
    bool openPty();
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }
    bool isPlugged() const { return m_master >= 0; }
    // Closes the master: the host's side sees the link go.
    void unplug();
    bool isRecording() const { return m_recording; }
    // The samples the recording holds so far (numbered from 0), made as they fall due.
    quint32 recordedSamples() const { return m_nextSample; }
    // The unit's clock: the seconds since 1970 UTC that "<SetTime>" gave it, running on since;
    // 0 before the first "<SetTime>".
    quint32 unitClock() const;
    bool isStreaming() const { return m_streaming; }
    // Full flash (UnitSimulatorFullFlash.cpp): the record switch on opens a recording with its
    // header at the first data page, the switch off closes it at the flash's last page; its
    // sample pages are made from their page number when read, never stored.
    void setFullFlash(bool on) { m_fullFlash = on; }
    // That recording's sample pages instead: the flash's first `pages` data pages after the
    // header (0, or more than the flash holds: every one).
    void setFullFlashPages(quint32 pages) { m_fullFlashPages = pages; }
    // Samples on each sample page of that recording, its number of sample pages, and its sample
    // page with the given index (0: the page after the header).
    int fullFlashSamplesPerPage() const;
    static quint32 fullFlashSamplePages();
    QByteArray fullFlashPage(quint32 index) const;
    // The value a live stream sends for field c of a track: an accelerometer at rest (about
    // 1 g on z at 2048 counts per g), other tracks as rawValue.
    static qint64 liveValue(quint16 trackId, int t, int c, quint32 n, int width, bool isSigned);
    // The raw value of field c of the track at position t at sample n, as the unit records it:
    // both signs, the full width used.
    static qint64 rawValue(int t, int c, quint32 n, int width, bool isSigned);
    // Records as the units of that edition do (UnitSimulatorEditions.cpp); a code whose units
    // the simulator knows no recording of leaves the recorder as it is.
    void recordAsEditionUnit(const QString& edition);
    // The value an activity unit records for its own channel at sample n of a recording at
    // `frequency` samples a second: a day of walking, rest, running and light work, a minute each.
    static qint64 activityValue(quint16 trackId, quint32 n, quint16 frequency);
    // The counts (0.15 uT each) of magnetometer axis 0x130 to 0x132 at sample n of a unit turned
    // in every direction: a 48 uT field around the offset (20, -35, 12) uT.
    static qint64 turnedFieldValue(quint16 trackId, quint32 n);

    // The base frequency of "<SetBaseFreq>", or the recorder's while none came: the rate its
    // recordings number their samples at.
    quint16 baseFrequency() const;

signals:
    // In-process form: the bytes the unit sends to the host.
    void bytesToHost(const QByteArray& bytes);
    // The unit left its link (the farewell fault, or unplug()).
    void linkDropped();
    // The freeze fault's request arrived (Faults::freezeOn); the request is handled after the
    // receivers return.
    void freezeRequested();

private:
    // Set-up answers (UnitSimulatorSetup.cpp): the refusal code for a request of this tag, and
    // the next arrival number shared by all simulated units.
    std::optional<qint8> commandRefusal(const QByteArray& tag) const;
    static quint64 nextSequence();
    // What the built-in tests switch (UnitSimulatorBuiltinTests.cpp): the one-time refusal, the
    // refused second record start, the refused invalid page address, the dropped link.
    std::optional<qint8> builtinTestRefusal(const QByteArray& tag, const QByteArray& payload);
    bool dropLinkFor(const QByteArray& tag);

    void enterBootloader();
    void leaveBootloader();
    void bootloaderReceive(const QByteArray& bytes);
    void bootloaderFrame(const QByteArray& frame);
    void handle(const Request& request);
    // What the unit pushes on its own after answering a request (UnitSimulatorLive.cpp).
    void afterAnswer(const Request& request);
    void pushBeltScan();
    // Live mode (UnitSimulatorLive.cpp).
    void liveFeaturesChanged();
    void liveRateChanged();
    void startStreaming();
    void streamDueSamples();
    void stopStreaming();
    // The answer frames to one request; empty for none.
    QList<QByteArray> answer(const Request& request, bool* farewell);
    QList<QByteArray> pageFrames(quint8 number, quint32 first, quint32 last, bool range);
    QByteArray readPage(quint32 packed) const;
    void send(const QByteArray& bytes);
    void writeNow(const QByteArray& bytes);
    void readMaster();
    // The tracks a recording started now stores (Recorder::tracksFromSetup).
    QVector<RecordTrack> tracksToRecord() const;
    // The header section of these tracks, and their values of sample n (the flags of the stored
    // tracks that hold one, their raw fields by track id): recorded or live values.
    UnitFlash::HeaderSection headerSection(const QVector<RecordTrack>& tracks) const;
    QByteArray sampleValues(const QVector<RecordTrack>& tracks, quint32 n, bool live, quint16* flags,
                            QMap<quint16, QVector<qint64>>* fieldsOf) const;
    // Running (UnitSimulatorGait.cpp): how the unit stores a ground-contact channel (nullopt for
    // another channel), whether these tracks record a runner's foot, whether the track has a value
    // at sample n, and the raw value of its field c there.
    static std::optional<RecordTrack> gaitTrack(quint16 channel, quint16 downSampling, quint8 configuration);
    static bool recordsGait(const QVector<RecordTrack>& tracks);
    bool gaitSampleDue(quint16 trackId, quint32 n) const;
    qint64 gaitValue(quint16 trackId, int t, int c, quint32 n, int width, bool isSigned) const;
    // Timed recording (UnitSimulatorTimedRecording.cpp).
    void timedRecordingChanged(const Request& request);
    void timedRecordingTick();
    void startRecording();
    void recordDueSamples();
    void stopRecording();
    // "<DelMeas>": the unit forgets its recordings (table and recorded pages); the next one is
    // written from the first data block again.
    void eraseRecordings();
    void writeTable();
    void startFullFlashRecording();
    void stopFullFlashRecording();
    // The full-flash recording's page at the address; empty where it has none.
    QByteArray fullFlashPageAt(quint32 packed) const;
    // The packed address of the full-flash recording's last page.
    quint32 fullFlashRecordingEnd() const;

    State m_state;
    Faults m_faults;
    UnitBootloader m_bootloader;
    QList<Request> m_requests;
    int m_pageFramesSent = 0;
    int m_invalidPagesServed = 0;
    QByteArray m_buffer;
    int m_pendingAnswers = 0;
    int m_overlapping = 0;
    int m_master = -1;
    int m_slave = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_slavePath;
    std::unique_ptr<QTemporaryDir> m_linkDir;
    int m_plugs = 0;
    QString m_error;
    // The recording under way.
    bool m_recording = false;
    quint64 m_recordingId = 0;
    // The tracks and base frequency of the recording under way (or of the last one).
    QVector<RecordTrack> m_recordTracks;
    quint16 m_recordFrequency = 0;
    int m_tableIndex = -1;
    quint32 m_headerPage = 0;
    quint32 m_currentPage = 0;
    QByteArray m_openPage;
    quint32 m_openPageIndex = 0; // pages after the header up to the open one (1: the first)
    quint32 m_nextSample = 0;
    QElapsedTimer m_recordClock;
    QTimer* m_recordTimer = nullptr;
    // The timed recording: the clock's base and when it was set, the check timer, and whether
    // the recording under way is the timed one.
    quint32 m_clockBase = 0;
    QElapsedTimer m_clockSince;
    QTimer* m_timedTimer = nullptr;
    bool m_timedRecording = false;
    bool m_streaming = false;
    quint32 m_nextLiveSample = 0;
    // The samples sent before the last change of rate; the live clock counts from that change.
    quint32 m_liveSampleBase = 0;
    QElapsedTimer m_liveClock;
    QElapsedTimer m_pingClock;
    QTimer* m_liveTimer = nullptr;
    bool m_fullFlash = false;
    bool m_fullFlashWritten = false; // a full-flash recording has been opened
    quint32 m_fullFlashPages = 0;    // its sample pages; 0: every data page
    // The number of the unit's next pushed frame.
    quint8 m_pushNumber = 0;
};
