// Writes the seed corpora of the stored-record fuzz targets with the product's own writers:
// current records of every kind, records of the older layouts the readers still accept
// (written field by field in their stored order), bed answers, bed line byte streams, beacon
// report datagrams and cipher values.
// Usage: fuzz_seed_writer <corpus folder>   (the source tree's fuzz/corpus)
#include "FuzzEnvironment.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/StoredStream.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Lintra/Communication/BedSensorComm.h"
#include "Lintra/Datalayer/Restinterfaces/EventAction.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Proximity/BeaconReceiver.h"
#include "Security/SimpleCrypt.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUrl>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

// Absolute corpus folder. main() sets it before the first writeSeed() call; each target's seeds go
// into a subfolder of it.
QString s_root;

// Stores one seed as <root>/<target>/<name>, replacing a file of that name from an earlier run. A
// failed open or a short write ends the whole program with status 1, so callers need no error
// handling, but seeds written before the failure stay on disk.
void writeSeed(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(s_root + "/" + target);
    QFile file(s_root + "/" + target + "/" + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    std::printf("%s/%s: %d bytes\n", qPrintable(target), qPrintable(name), int(bytes.size()));
}

// A record written field by field, as a stored-format stream.
class Record
{
public:
    // The stream is bound to the buffer before the buffer is open. That is fine because nothing is
    // written until the body has opened it and given the stream the same preparation that
    // saveRecord() uses.
    Record()
        : stream(&buffer)
    {
        buffer.open(QIODevice::WriteOnly);
        StoredStream::prepare(stream);
    }
    // The C++ type of the value decides how many bytes are written, so callers cast each integer
    // to the stored type. quint64(20150101) takes 8 bytes; the bare literal is an int, would take
    // 4 and would shift every later field.
    template <typename T>
    Record& operator<<(const T& value)
    {
        stream << value;
        return *this;
    }
    // Appends the bytes as they are. operator<< on a QByteArray would put a 32-bit count in front,
    // which an embedded record must not have.
    Record& raw(const QByteArray& bytes)
    {
        stream.writeRawData(bytes.constData(), bytes.size());
        return *this;
    }
    QByteArray bytes() const { return buffer.data(); }

private:
    // Must stay declared before the stream: the stream holds a pointer to it, and members are
    // built in this order and destroyed in reverse.
    QBuffer buffer;
    QDataStream stream;
};

// A fixed moment in UTC, so the time fields built from it do not change with the day or the time
// zone of the run. In seconds since the epoch it is 1684315800.
const QDateTime kStart(QDate(2023, 5, 17), QTime(9, 30, 0), Qt::UTC);

// Two records in the current layout, one with many fields filled and one with only its id given,
// then one record put together by hand in an older layout.
void measurements()
{
    {
        Measurement m(nullptr, 0x77aa);
        m.setLabel(QStringLiteral("Squat series"));
        m.setStartTime(kStart);
        m.setStopTime(kStart.addSecs(600));
        m.setSamplingRate(64);
        m.setUserName(QStringLiteral("Jo"));
        m.setAppName(QStringLiteral("Velkor"));
        m.setSetupName(QStringLiteral("Knee"));
        m.setMeasurementType(2);
        // Two devices in different states: 0x2b gets start, stop and last upload addresses, with
        // the last upload (0x4000) between start (0x1000) and stop (0x8000), while 0x2c is only
        // entered as uploaded.
        m.addDeviceToMeasurement(0x2b);
        m.addDeviceToMeasurement(0x2c);
        m.setStartAddress(0x2b, 0x1000);
        m.setStopAddress(0x2b, 0x8000);
        m.setLastUploadAddress(0x2b, 0x4000);
        m.addUploadedDevice(0x2c);
        m.addBtIdentificationToMeasurement(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        // The four attributes hold different variant types: a string, an integer, a list mixing
        // double, string and bool, and a map with a byte array inside. The reader thus meets
        // nested variants too.
        m.setAttribute(QStringLiteral("note"), QStringLiteral("left leg"));
        m.setAttribute(QStringLiteral("count"), 12);
        m.setAttribute(QStringLiteral("list"), QVariantList { 1.5, QStringLiteral("x"), true });
        m.setAttribute(QStringLiteral("map"), QVariantMap { { QStringLiteral("a"), QByteArray("\x01\x02") } });
        m.addVideoMapping(QUrl::fromLocalFile(QStringLiteral("/videos/run.mp4")));
        writeSeed("measurement", "current_full.zdm", FuzzEnvironment::saveRecord(m));
    }
    {
        // No setter is called, so the record shows what a new object stores by default.
        Measurement m(nullptr, 0x1);
        writeSeed("measurement", "current_empty.zdm", FuzzEnvironment::saveRecord(m));
    }
    // 2015: no stop time, devices, kits, identifications, type, videos, modification or status.
    QMap<quint64, quint32> addresses { { 0x2b, 0x100 } };
    QVariantMap attributes { { QStringLiteral("note"), QStringLiteral("old") } };
    // The leading quint64 is the layout version and the fields after it have no names or tags, so
    // their order and widths are the format. The one-entry address map stands in for three
    // separate fields.
    writeSeed("measurement", "layout_2015.zdm",
              (Record() << quint64(20150101) << qint64(0x55) << addresses << addresses << QStringLiteral("App")
                        << QStringLiteral("Setup") << QStringLiteral("Label") << QStringLiteral("User") << kStart
                        << qint16(20) << addresses << attributes)
                  .bytes());
}

// Builds a track that the caller owns. The capacity goes into the settings before the track is
// constructed from them. The ids 0x1a (measurement) and 0x2b (device) are the ones trackLists()
// and chunks() use, so the seeds agree with each other.
std::unique_ptr<Track> makeTrack(Track::TrackIDs id, quint32 capacity)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    settings.maxNumberOfSamplesPerChunk = capacity;
    std::unique_ptr<Track> track(new Track(&settings));
    track->setMeasurementId(0x1a);
    track->setDeviceSerial(0x2b);
    return track;
}

void tracks()
{
    {
        // A capacity of 4 is chosen to be exceeded: ten samples need three chunks (4, 4 and 2), so
        // the record describes a track with more than one chunk. The values run from 0 to 4.5 in
        // steps of 0.5.
        std::unique_ptr<Track> t = makeTrack(Track::MPU9250_ACC_X_RAW, 4);
        for (quint32 n = 0; n < 10; ++n)
            t->addScalarSample(n, n * 0.5);
        writeSeed("track", "current_scalar_with_chunks.zdst", FuzzEnvironment::saveRecord(*t));
    }
    {
        // No samples are added here or to the quaternion track below; these two seeds vary the
        // kind of track, not its contents.
        std::unique_ptr<Track> t = makeTrack(Track::MPU9250_ACC_XYZ_RAW, 100);
        writeSeed("track", "current_vector.zdst", FuzzEnvironment::saveRecord(*t));
    }
    {
        std::unique_ptr<Track> t = makeTrack(Track::MPU9250_FUS_Q_DMP, 100);
        writeSeed("track", "current_quaternion.zdst", FuzzEnvironment::saveRecord(*t));
    }
    // 2016: the description only (no components, ids or chunk list).
    writeSeed("track", "layout_2016.zdst",
              (Record() << quint64(20160101) << qint8(0) << qint32(0x113) << quint16(1) << true << qint8(2) << qint8(0)
                        << 0.5 << QStringLiteral("g") << QStringLiteral("Acc X") << QStringLiteral("accX"))
                  .bytes());
}

void trackLists()
{
    {
        // The device serial comes first here and the measurement id second, the reverse of the
        // order in the TrackChunk constructor.
        TrackList list(0x2b, 0x1a);
        for (Track::TrackIDs id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_XYZ_RAW, Track::MS5637_PRESS }) {
            std::unique_ptr<Track> t = makeTrack(id, 100);
            // release() hands the track over to the list. If the unique_ptr kept it, the track
            // would be deleted at the end of this turn while the list still pointed to it.
            list.AddTrack(t.release(), false);
        }
        writeSeed("track_list", "current.zdt", FuzzEnvironment::saveRecord(list));
        // Comes after the save, because the seed has to show the list with its three tracks in
        // place.
        list.unloadData();
    }
    // 2018: the ids only; the tracks are found by scanning the unit's folder.
    writeSeed("track_list", "layout_2018.zdt", (Record() << quint64(20180101) << quint64(0x2b) << quint64(0x1a)).bytes());
    // 2017: the tracks inline (id, track record), then their order.
    std::unique_ptr<Track> t = makeTrack(Track::MPU9250_ACC_X_RAW, 100);
    Record inlined;
    // The header takes 30 bytes: version, device and measurement at 8 each, the number of tracks
    // at 4 and the first track's id at 2. Its record follows directly, so the count must match the
    // number of id and record pairs written.
    inlined << quint64(20170101) << quint64(0x2b) << quint64(0x1a) << quint32(1) << quint16(Track::MPU9250_ACC_X_RAW);
    // The embedded track is in the current track layout, with its own version at the front; only
    // the list around it is old.
    inlined.raw(FuzzEnvironment::saveRecord(*t));
    inlined << QList<quint16> { quint16(Track::MPU9250_ACC_X_RAW) };
    writeSeed("track_list", "layout_2017_inline.zdt", inlined.bytes());
}

void chunks()
{
    // The chunks below get a plain pointer to this track, so it is declared outside their scopes
    // and outlives them. The map chunk at the end uses it again.
    std::unique_ptr<Track> scalar = makeTrack(Track::MPU9250_ACC_X_RAW, 100);
    // 1 to 3 samples end in the decoder's tail, 5 take one block of four and the tail.
    for (quint32 count : { 1u, 2u, 3u, 5u, 12u }) {
        TrackChunk c(scalar.get(), 0x1a, 0x2b, 0x113, Scalar, 0, 0, false, true);
        // Times rise by 3 from 10 and the values change sign: five samples give (10, 0), (13,
        // -1.25), (16, 5), (19, -3.75) and (22, 10). With 12 samples the count is a whole number
        // of blocks of four.
        for (quint32 n = 0; n < count; ++n)
            c.AddScalarSample(10 + 3 * n, n % 2 ? -1.25 * n : 2.5 * n);
        writeSeed("track_chunk", QStringLiteral("scalar_%1.zdtc").arg(count), FuzzEnvironment::saveRecord(c));
        // The old layout is made by editing a current record instead of writing it field by field,
        // so it depends on how the current record begins and ends.
        if (count == 3) {
            // 2017: no map samples, no capacity: the record ends after the vector map.
            QByteArray old = FuzzEnvironment::saveRecord(c);
            // Two fields of 4 bytes each. This holds only while the chunk has no map samples and
            // these stay the last fields of the record; a field added after them means changing
            // the number.
            old.chop(8); // empty map count and capacity
            QByteArray version;
            // The stream is a temporary that is gone at the end of the statement. It has Qt's
            // default settings, not those of StoredStream::prepare(), so the number is written in
            // big-endian order.
            QDataStream(&version, QIODevice::WriteOnly) << quint64(20170901);
            // Eight bytes replace eight, so everything after the version keeps its offset.
            old.replace(0, 8, version);
            writeSeed("track_chunk", "layout_2017_scalar_3.zdtc", old);
        }
    }
    {
        std::unique_ptr<Track> vector = makeTrack(Track::MPU9250_ACC_XYZ_RAW, 100);
        TrackChunk c(vector.get(), 0x1a, 0x2b, 0x101, Vector, 1, 0, false, true);
        c.AddVectorSample(4, QList<double> { 1, 2, 3 });
        // 1e300 fits a double but is far beyond the range of a float, so a reader that narrowed
        // the values would lose it.
        c.AddVectorSample(8, QList<double> { -1, 0.5, 1e300 });
        // A sample without components, next to two with three: the reader cannot take the length
        // of one sample for all of them.
        c.AddVectorSample(9, QList<double> {});
        writeSeed("track_chunk", "vector_3.zdtc", FuzzEnvironment::saveRecord(c));
    }
    {
        TrackChunk c(scalar.get(), 0x1a, 0x2b, 0x801, VariantMap, 2, 0, false, true);
        // The two samples have different keys and different numbers of entries, and the second
        // holds a list inside its map.
        c.AddVariantMapSampleNew(5, QVariantMap { { QStringLiteral("a"), 1 } });
        c.AddVariantMapSampleNew(9, QVariantMap { { QStringLiteral("b"), QStringLiteral("x") },
                                                  { QStringLiteral("c"), QVariantList { 1, 2 } } });
        writeSeed("track_chunk", "map_2.zdtc", FuzzEnvironment::saveRecord(c));
    }
}

void calibration()
{
    CalibrationDataMatrix::calibrationMatrixElipsoid fit;
    // Gives the centre -5, 5, 15 and the radii 40, 41, 42, all different, so that swapped axes
    // would show.
    for (int i = 0; i < 3; ++i) {
        fit.e_center[i] = 10.0 * i - 5;
        fit.e_radii[i] = 40.0 + i;
    }
    for (int i = 0; i < 9; ++i) {
        // Indexes 0, 4 and 8 are the diagonal of a 3 by 3 matrix, so the eigenvectors form the
        // identity matrix.
        fit.e_eigenvecs[i] = i % 4 == 0 ? 1.0 : 0.0;
        fit.e_algebraic[i] = 0.001 * i;
    }
    CalibrationDataMatrix matrix(0x1a, 0x2b, fit);
    writeSeed("calibration_matrix", "current.zdcdm", FuzzEnvironment::saveRecord(matrix));
    // Changed only after the first matrix has been saved. The other values of the fit stay as they
    // were, so the second seed differs in these two numbers and in its zero ids.
    fit.e_center[0] = std::numeric_limits<double>::quiet_NaN();
    fit.e_radii[1] = std::numeric_limits<double>::infinity();
    CalibrationDataMatrix odd(0, 0, fit);
    writeSeed("calibration_matrix", "nan_and_infinity.zdcdm", FuzzEnvironment::saveRecord(odd));
}

// One byte for the answered request (see fuzz_bed_answer.cpp), then the answer frame.
void bedAnswers()
{
    // The selector's low two bits must fit the function code: 0 version, 1 identity, 2
    // acknowledge, 3 sensor data. Without bit 2 the target passes the frame on unchanged, and a
    // payload of the wrong length fails checkAnswer() before any reader runs. Selector 7 is 3 with
    // bit 2 added.
    auto answer = [](quint8 selector, quint8 func, const QByteArray& payload) {
        BedSensorComm::FrameFormat frame;
        frame.da = 0;
        frame.sa = 1;
        frame.func = func;
        frame.len = quint8(payload.size());
        frame.payload = payload;
        // The selector stands in front of the composed frame and is not part of it; the target
        // takes it off before the check.
        return QByteArray(1, char(selector)) + BedSensorComm::composeFrame(frame);
    };
    using F = BedSensorComm::functionCodes;
    writeSeed("bed_answer", "version", answer(0, quint8(F::Version), QByteArray::fromHex("03000100000000000200")));
    writeSeed("bed_answer", "id", answer(1, quint8(F::Id), QByteArray::fromHex("785634120000000000000000")));
    writeSeed("bed_answer", "acknowledge", answer(2, quint8(F::Acknowledge), QByteArray()));
    writeSeed("bed_answer", "sensor_data",
              answer(3, quint8(F::SensorData), QByteArray::fromHex("2a00010000ffffff000080feff7f")));
    // Bit 2: the target cuts the answer to its length and puts the CRC in; this one is a byte long.
    writeSeed("bed_answer", "sensor_data_crc_filled",
              answer(7, quint8(F::SensorData), QByteArray::fromHex("2b00020000fefffff0008000000000")));
}

// One byte for the awaited board (see fuzz_bed_frame_stream.cpp), then the bytes on the line:
// answers and requests as the host composes frames, alone and after the line's faults.
void bedFrameStreams()
{
    using F = BedSensorComm::functionCodes;
    // In the answers below the receiver is 0 and the sender is one more than the board byte: board
    // byte 0 goes with sender 1, board byte 1 with sender 2. A request has the two addresses the
    // other way round.
    auto frame = [](quint8 da, quint8 sa, F func, const QByteArray& payload) {
        BedSensorComm::FrameFormat f;
        f.da = da;
        f.sa = sa;
        f.func = quint8(func);
        f.len = quint8(payload.size());
        f.payload = payload;
        return BedSensorComm::composeFrame(f);
    };
    const QByteArray data = frame(0, 1, F::SensorData, QByteArray::fromHex("2a00010000ffffff000080feff7f"));
    // Built with a count and a character, because a zero byte in a string literal would end the
    // text and leave an empty array.
    const QByteArray board1 = QByteArray(1, '\1');
    const QByteArray board0 = QByteArray(1, '\0');
    writeSeed("bed_frame_stream", "data", board0 + data);
    writeSeed("bed_frame_stream", "version_board1",
              board1 + frame(0, 2, F::Version, QByteArray::fromHex("04000700aabbccdd0200")));
    writeSeed("bed_frame_stream", "acknowledge", board0 + frame(0, 1, F::Acknowledge, QByteArray()));
    QByteArray badCrc = data;
    // The last two bytes of a frame are its CRC, low byte first, so this changes the low byte. XOR
    // with a non-zero value can never give the same byte back. badCrc is its own copy, so data
    // stays good for the seeds below.
    badCrc[badCrc.size() - 2] = char(badCrc.at(badCrc.size() - 2) ^ 0x5A);
    writeSeed("bed_frame_stream", "bad_crc_then_good", board0 + badCrc + data);
    // Ten bytes are less than the 14-byte payload alone, so the frame breaks off early and the
    // next one starts where its remaining bytes were due.
    writeSeed("bed_frame_stream", "short_then_good", board0 + data.left(10) + data);
    // Composed like the others, but with 64 payload bytes where the sensor data above has 14.
    writeSeed("bed_frame_stream", "oversized", board0 + frame(0, 1, F::SensorData, QByteArray(64, '\x55')));
    writeSeed("bed_frame_stream", "garbage_then_good",
              board0 + QByteArray::fromHex("55aa5500ff55000144ff010203") + data);
    // The request echoed by the line, then the answer.
    writeSeed("bed_frame_stream", "echo_then_answer", board0 + frame(1, 0, F::GetSensorData, QByteArray()) + data);
    // A faultless frame from sender 1 while the board byte asks for the other board.
    writeSeed("bed_frame_stream", "other_board", board1 + data);
}

// Beacon report datagrams as an anchor writes them: a Qt data stream, big-endian.
void beaconReports()
{
    // Each text is a 4-byte count of bytes followed by two bytes per character; the time takes 8
    // bytes and the RSSI one. The parameter types fix these widths, and the version and byte order
    // match those fuzz_beacon_report.cpp uses when it writes a report again.
    auto report = [](const QString& anchor, qint64 time, const QString& tag, qint8 rssi) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        out.setByteOrder(QDataStream::BigEndian);
        out << anchor << time << tag << rssi;
        return bytes;
    };
    const qint64 time = kStart.toMSecsSinceEpoch();
    writeSeed("beacon_report", "report", report(QStringLiteral("anchor-3"), time, QStringLiteral("C0:FF:EE:00:11:22"), -61));
    // The lowest RSSI the target allows, with a tag in lower-case digits. The null anchor name is
    // stored as the count 0xFFFFFFFF with no text after it, unlike an empty string, whose count is
    // 0.
    writeSeed("beacon_report", "weakest", report(QString(), 0, QStringLiteral("c0:ff:ee:00:11:22"), -127));
    // Zero lies just outside the range -127 to -1, so the decoder has to refuse this report; the
    // target aborts if it is accepted.
    writeSeed("beacon_report", "rssi_zero", report(QStringLiteral("a"), time, QStringLiteral("C0:FF:EE:00:11:22"), 0));
    writeSeed("beacon_report", "bad_tag", report(QStringLiteral("a"), time, QStringLiteral("C0-FF-EE-00-11-22"), -40));
    writeSeed("beacon_report", "trailing_bytes",
              report(QStringLiteral("a"), -1, QStringLiteral("00:00:00:00:00:00"), -1) + QByteArray("tail"));
    // A text count that claims far more than the datagram holds.
    QByteArray claiming = report(QStringLiteral("a"), time, QStringLiteral("C0:FF:EE:00:11:22"), -50);
    // Overwrites the top byte of the anchor's count. One character is 2 bytes, so 00 00 00 02
    // becomes 7F 00 00 02, a claim of 2130706434 bytes.
    claiming[0] = char(0x7F);
    writeSeed("beacon_report", "count_past_the_end", claiming);
    // The anchor takes 4 + 12 bytes, the time 8 and the tag's count 4, which makes 28. Thirty
    // bytes therefore end after the first character of the tag, out of 63 for the whole report.
    writeSeed("beacon_report", "cut", report(QStringLiteral("anchor"), time, QStringLiteral("C0:FF:EE:00:11:22"), -50).left(30));
}

// The modes set on the cipher object stay in force for the values that follow, so moving a line
// changes what the later seeds contain.
void cipherValues()
{
    SimpleCrypt crypt(0x0123456789ABCDEFull);
    // A constant in place of random bytes, so that repeated runs write the same seeds.
    crypt.setRandomByteSource([] { return quint8(0x5A); });
    writeSeed("value_cipher", "checksum", crypt.encryptToByteArray(QByteArray("hospital-password")));
    writeSeed("value_cipher", "empty", crypt.encryptToByteArray(QByteArray("")));
    crypt.setCompressionMode(SimpleCrypt::CompressionAlways);
    // 300 equal characters, a text that compression clearly shortens.
    writeSeed("value_cipher", "compressed", crypt.encryptToByteArray(QByteArray(300, 'a')));
    crypt.setCompressionMode(SimpleCrypt::CompressionNever);
    crypt.setIntegrityProtectionMode(SimpleCrypt::ProtectionHash);
    writeSeed("value_cipher", "hash", crypt.encryptToByteArray(QByteArray("token")));
    crypt.setIntegrityProtectionMode(SimpleCrypt::ProtectionNone);
    writeSeed("value_cipher", "none", crypt.encryptToByteArray(QByteArray("pin 1234")));
    // Still written without compression and without integrity protection, as set above. The seed
    // is the text that encryptToString() returns, one byte per character.
    writeSeed("value_cipher", "text_form", crypt.encryptToString(QStringLiteral("user")).toLatin1());
}

// ---- hospital web service answers (fuzz_hospital_answer) ----
// An input is the request (byte 0, the target's order), the status (byte 1: 0 is 200, 4 is
// 401) and the body. The lists in the members their parsers read; the monitoring item and the
// event as the program writes them (the service echoes them).
void hospitalAnswer(const QString& name, quint8 request, quint8 status, const QByteArray& body)
{
    // The first operand has to be a QByteArray: adding the two chars directly would sum them as
    // numbers instead of joining two bytes.
    writeSeed(QStringLiteral("hospital_answer"), name, QByteArray(1, char(request)) + char(status) + body);
}

// Meant for arrays and objects. Any other value turns into an empty object and comes out as {}.
QByteArray json(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

void hospitalAnswers()
{
    // The second nurse has an empty tag, so the parser sees an entry with a tag and one without.
    const QJsonArray nurses { QJsonObject { { "Id", "n-1" }, { "Firstname", "Ada" }, { "Lastname", "Lind" },
                                            { "AssignedTag", "AC:23:3F:00:00:01" } },
                              QJsonObject { { "Id", "n-2" }, { "Firstname", "Bo" }, { "Lastname", "Kern" },
                                            { "AssignedTag", "" } } };
    hospitalAnswer("nurses.json", 0, 0, json(nurses));
    const QJsonObject patients { { "Patients", QJsonArray { QJsonObject { { "Id", "p-7" }, { "Lastname", "Moor" },
                                                                          { "Firstname", "Ida" },
                                                                          { "RoomNumber", "TestRoom01" },
                                                                          { "BedNumber", "2" } } } } };
    hospitalAnswer("patients.json", 1, 0, json(patients));
    hospitalAnswer("medications.json", 2, 0,
                   json(QJsonArray { QJsonObject { { "GuidId", "m-1" }, { "Name", "Paracetamol 500 mg" } } }));
    hospitalAnswer("departments.json", 3, 0, json(QJsonArray { QJsonObject { { "Id", "d-1" }, { "Name", "Ward 3" } } }));
    const QJsonArray rooms { QJsonObject { { "Id", "r-1" }, { "RoomNumber", "TestRoom01" },
                                           { "AssignedTag", "AC:23:3F:00:00:09" } } };
    hospitalAnswer("rooms.json", 4, 0, json(rooms));
    // The same list under another request number, because byte 0 alone tells the target which
    // request is answered.
    hospitalAnswer("all_rooms.json", 5, 0, json(rooms));
    hospitalAnswer("room_sections.json", 6, 0, json(QJsonArray { QJsonObject { { "Id", "s-1" }, { "Name", "Bed 1" } } }));
    hospitalAnswer("pairing.json", 7, 0,
                   json(QJsonObject { { "DeviceId", "c0ffee00-0000-4bed-8000-000000000001" },
                                      { "DeviceName", "bed-17" }, { "DevicePassword", "pw-seed" } }));
    hospitalAnswer("token.json", 8, 0,
                   json(QJsonObject { { "access_token", "tok-seed" }, { "token_type", "bearer" }, { "expires_in", 86400 } }));
    // The body is bare digits, 1684315800, not JSON.
    hospitalAnswer("time.txt", 9, 0, QByteArray::number(kStart.toSecsSinceEpoch()));
    hospitalAnswer("keep_alive.json", 10, 0, "{}");
    hospitalAnswer("test_auth.json", 11, 0, json(QJsonObject { { "Message", "Authorized" } }));
    // Same request as the seed before it, but with status byte 4 (401), so both outcomes of
    // request 11 are covered.
    hospitalAnswer("denied.json", 11, 4,
                   json(QJsonObject { { "Message", "Authorization has been denied for this request." } }));
    // Shared by the two objects below through its address, so it is declared first and destroyed
    // last.
    QMutex renewal;
    Monitoring monitoring(nullptr, &renewal);
    // Built by the program's own writer, so a change to the item's structure reaches the seed at
    // the next run. The event below is made the same way, under request 15; 13 and 14 get no seed
    // here.
    hospitalAnswer("monitoring_item.json", 12, 0, json(monitoring.buildJSONstructure()));
    EventAction event(nullptr, &renewal);
    hospitalAnswer("event.json", 15, 0, json(event.buildJSONstructure(QStringLiteral("1"), QStringLiteral("n-1"))));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Made absolute before init(), which moves the process to a temporary working folder; a
    // relative path resolved later would put the corpus there.
    s_root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Needed before any seed is built: it creates the application object and the helpers and
    // settings the record classes work with. The functions after it are independent of each other
    // and write to separate target folders.
    FuzzEnvironment::init(&argc, &argv);
    measurements();
    tracks();
    trackLists();
    chunks();
    calibration();
    bedAnswers();
    bedFrameStreams();
    beaconReports();
    cipherValues();
    hospitalAnswers();
    // Runs the deletions that the objects above deferred; no event loop runs here that would do
    // it.
    FuzzEnvironment::finishInput();
    return 0;
}
