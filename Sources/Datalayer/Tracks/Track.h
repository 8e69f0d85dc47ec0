#pragma once
// A channel of samples of one unit in one measurement. The enumerations are shared with the
// catalogue of channel kinds and, through the QML type "TrackIDs", with the screens: names and
// values are fixed (the units announce their channels by these numbers).

#include "Datalayer/Storable.h"
#include "Datalayer/Tracks/TrackType.h"

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class QThread;
class TrackChunk;
class TrackSettings;
class VectorIndex;

class Track : public Storable
{
    Q_OBJECT

public:
    // Channel kinds; 16-bit values on the unit link. The fixed underlying type lets any
    // number a unit or a file names travel as a TrackIDs value.
    enum TrackIDs : int {
        Unknown = 0x0000,
        MPU9250_ACC_X_RAW = 0x0110,
        MPU9250_ACC_Y_RAW = 0x0111,
        MPU9250_ACC_Z_RAW = 0x0112,
        MPU9250_ACC_XYZ_RAW = 0x0113,
        MPU9250_GYR_X_RAW = 0x0120,
        MPU9250_GYR_Y_RAW = 0x0121,
        MPU9250_GYR_Z_RAW = 0x0122,
        MPU9250_GYR_XYZ_RAW = 0x0123,
        MPU9250_MAG_X_RAW = 0x0130,
        MPU9250_MAG_Y_RAW = 0x0131,
        MPU9250_MAG_Z_RAW = 0x0132,
        MPU9250_MAG_XYZ_RAW = 0x0133,
        MPU9250_FUS_Q_DMP = 0x0140,
        MPU9250_FUS_Q_FUS = 0x0141,
        MPU9250_FUS_E_FUS = 0x0142,
        MPU9250_ACC_X_MPL = 0x0150,
        MPU9250_ACC_Y_MPL = 0x0151,
        MPU9250_ACC_Z_MPL = 0x0152,
        MPU9250_ACC_XYZ_MPL = 0x0153,
        MPU9250_GYR_X_MPL = 0x0160,
        MPU9250_GYR_Y_MPL = 0x0161,
        MPU9250_GYR_Z_MPL = 0x0162,
        MPU9250_GYR_XYZ_MPL = 0x0163,
        MPU9250_MAG_X_MPL = 0x0170,
        MPU9250_MAG_Y_MPL = 0x0171,
        MPU9250_MAG_Z_MPL = 0x0172,
        MPU9250_MAG_XYZ_MPL = 0x0173,
        MPU9250_FUS_MAD = 0x0180,
        MPU9250_FUS_MAH = 0x0181,
        MS5637_PRESS = 0x0210,
        MS5637_TEMP = 0x0211,
        MS5637_ASL = 0x0212,
        MS5637_PRESS_MEDIAN = 0x021F,
        MS5637_PRESS_FILT = 0x0220,
        GPIO_BATT_VOLT = 0x0310,
        GPIO_CHARGE_STATE = 0x0311,
        GPIO_CHARGE_CURRENT = 0x0312,
        GPIO_ADC_CH3 = 0x0330,
        GPIO_ADC_CH4 = 0x0340,
        GPIO_FRQ_CH0 = 0x0350,
        GPIO_FRQ_CH1 = 0x0360,
        GPIO_FRQ_CH2 = 0x0370,
        LIS331DL_ACC_X = 0x0410,
        LIS331DL_ACC_Y = 0x0411,
        LIS331DL_ACC_Z = 0x0412,
        DW1000_RANGE = 0x0510,
        DW1000_DORI_STATS = 0x0511,
        DW1000_TOA = 0x0512,
        DW1000_TDOA = 0x0513,
        DW1000_TDOA_AVG = 0x0514,
        DW1000_3DPOSITION = 0x0515,
        DW1000_3DPOSITION_MEDIAN = 0x0516,
        DW1000_TOA_PAYLOAD = 0x051A,
        DW1000_NETWORK_STATS = 0x0520,
        DW1000_3DPOSITION_REF1 = 0x0521,
        DW1000_3DPOSITION_REF2 = 0x0522,
        DW1000_3DPOSITION_REF3 = 0x0523,
        DW1000_3DPOSITION_REF4 = 0x0524,
        DW1000_3DPOSITION_REF5 = 0x0525,
        DW1000_3DPOSITION_REF6 = 0x0526,
        DW1000_3DPOSITION_MEDIAN_REF1 = 0x0527,
        DW1000_3DPOSITION_MEDIAN_REF2 = 0x0528,
        DW1000_3DPOSITION_MEDIAN_REF3 = 0x0529,
        DW1000_3DPOSITION_MEDIAN_REF4 = 0x0530,
        DW1000_3DPOSITION_MEDIAN_REF5 = 0x0531,
        DW1000_3DPOSITION_MEDIAN_REF6 = 0x0532,
        DW1000_SPEED = 0x0533,
        DW1000_SPRINTS = 0x0534,
        DW1000_3DPOSITION_MEDIAN_ALL_REF = 0x0535,
        DW1000_3DPOSITION_SMOOTH_MEDIAN = 0x0536,
        DW1000_3DPOSITION_SMOOTH_MEDIAN_AVG = 0x0537,
        BLE_HEARTRATE = 0x0610,
        BLE_RR_INTERVAL = 0x0611,
        K77_BED_SENSOR_TRACK_RAW = 0x0700,
        K77_BED_SENSOR_TRACK = 0x0701,
        K77_POSITION = 0x0702,
        K77_POSITION_MEAN = 0x0703,
        K77_POSITION_VARIANCE = 0x0704,
        K77_TOTAL_FORCE = 0x0705,
        K77_FORCE_MEAN = 0x0706,
        K77_FORCE_VARIANCE = 0x0707,
        K77_POSITION_MEAN_60s = 0x0708,
        K77_POSITION_VARIANCE_60s = 0x0709,
        K77_FORCE_MEAN_60s = 0x070A,
        K77_FORCE_VARIANCE_60s = 0x070B,
        K77_STATE_GREEN = 0x070C,
        K77_STATE_ORANGE = 0x070D,
        K77_STATE_RED = 0x070E,
        K77_STATE = 0x070F,
        K77_STATE_BED_EMPTY = 0x0710,
        K77_MICROACTIVITY_60s = 0x071A,
        K77_MICROACTIVITY_15min = 0x071B,
        K77_RELEVANT_MOVEMENTS = 0x071C,
        K77_IRRELEVANT_MOVEMENTS = 0x071D,
        K77_STATE_SYSTEM_ERROR = 0x071E,
        K77_BED_OCCUPIED = 0x071F,
        K77_SUMMARY_1s = 0x07E0,
        K77_SUMMARY_60s = 0x07E1,
        USER_TAG_ONE = 0x0801,
        USER_TAG_ONE_STAT = 0x0802,
        USER_TIMESTAMP = 0x0803,
        KQ_ECG_CHANNEL_1 = 0x0901,
        KQ_ECG_CHANNEL_2 = 0x0902,
        KQ_ECG_CHANNEL_3 = 0x0903,
        KQ_ECG_CHANNEL_4 = 0x0904,
        KQ_ECG_CHANNEL_5 = 0x0905,
        KQ_ECG_CHANNEL_6 = 0x0906,
        KQ_ECG_CHANNEL_7 = 0x0907,
        KQ_ECG_CHANNEL_8 = 0x0908,
        KQ_ECG_CHANNEL_9 = 0x0909,
        MOBILE_ACC_X = 0x0A10,
        MOBILE_ACC_Y = 0x0A11,
        MOBILE_ACC_Z = 0x0A12,
        MOBILE_ACC_VEC = 0x0A13,
        MOBILE_GYR_X = 0x0A20,
        MOBILE_GYR_Y = 0x0A21,
        MOBILE_GYR_Z = 0x0A22,
        MOBILE_MAG_X = 0x0A30,
        MOBILE_MAG_Y = 0x0A31,
        MOBILE_MAG_Z = 0x0A32,
        MOBILE_GPS_LONG = 0x0A40,
        MOBILE_GPS_LAT = 0x0A41,
        MOBILE_GPS_SPEED = 0x0A42,
        MOBILE_GPS_ALTITUDE = 0x0A43,
        MOBILE_HR = 0x0A50,
        DSP_CHANNEL0 = 0x8001,
        DSP_CHANNEL1 = 0x8002,
        DSP_CHANNEL2 = 0x8003,
        DSP_SQUAT_JUMP_TIME = 0x8004,
        DSP_SQUAT_JUMP_STATE = 0x8005,
        DSP_GROUND_CONTACT_TIME = 0x8014,
        DSP_GROUND_CONTACT_STATE = 0x8015,
        DSP_GROUND_CONTACT_TIME_TIME = 0x8016,
        DSP_STRIDE_LENGTH = 0x8017,
        DSP_STRIDE_LENGTH_LEFT = 0x8018,
        DSP_STRIDE_LENGTH_RIGHT = 0x8019,
        DSP_STRIDE_LENGTH_UNITED = 0x801A,
        DSP_SPLIT_BASED_AVERAGES = 0x801B,
        DSP_GROUND_CONTACT_TOE_OFF = 0x8021,
        DSP_GROUND_CONTACT_IMPACT = 0x8022,
        DSP_GROUND_CONTACT_TIME_LEFT = 0x8023,
        DSP_GROUND_CONTACT_TIME_RIGHT = 0x8024,
        DSP_GROUND_CONTACT_TIME_V2 = 0x8025,
        DSP_GROUND_CONTACT_STATE_V2 = 0x8026,
        DSP_GROUND_CONTACT_TIME_TIME_V2 = 0x8027,
        DSP_GROUND_CONTACT_TIME_LEFT_V2 = 0x8028,
        DSP_GROUND_CONTACT_TIME_RIGHT_V2 = 0x8029,
        DSP_STRIDE_RATE = 0x802A,
        DSP_STRIDE_RATE_FILTERED = 0x802B,
        DSP_FLIGHT_TIME = 0x802C,
        DSP_FLIGHT_TIME_FILTERED = 0x802D,
        DSP_CADENCE = 0x8030,
        DSP_TORQUE = 0x8031,
        DSP_SPEED = 0x8032,
        DSP_POWER = 0x8033,
        DSP_POWER_AVG_PER_ROT = 0x8034,
        DSP_POWER_AVG_PER_HALF_ROT = 0x8035,
        DSP_HALF_ROT_NUMBER = 0x8036,
        DSP_CADENCE_INTERPOL = 0x8037,
        DSP_POWER_INTERPOL = 0x8038,
        DSP_SPEED_INTERPOL = 0x8039,
        DSP_ANGLE_ABS = 0x803A,
        MAG_X_COMP = 0x8040,
        MAG_Y_COMP = 0x8041,
        MAG_Z_COMP = 0x8042,
        MAG_X_IDEAL = 0x8043,
        MAG_Y_IDEAL = 0x8044,
        MAG_Z_IDEAL = 0x8045,
        ACC_X_EARTH_REF = 0x8046,
        ACC_Y_EARTH_REF = 0x8047,
        ACC_Z_EARTH_REF = 0x8048,
        GYR_X_EARTH_REF = 0x8049,
        GYR_Y_EARTH_REF = 0x8050,
        GYR_Z_EARTH_REF = 0x8051,
        MAG_X_EARTH_REF = 0x8052,
        MAG_Y_EARTH_REF = 0x8053,
        MAG_Z_EARTH_REF = 0x8054,
        MAG_EARTH_ANGLE = 0x8055,
        FOOTBALL_BALL_CONTACT_INDEX = 0x8056,
        RUNNING_SPEED_ESTIMATION = 0x8057,
        RUNNING_SPEED_ESTIMATION_RAW = 0x8058,
        FOOTBALL_BALL_CONTACT_UNIFY = 0x8059,
        FOOTBALL_BALL_CONTACT_UNIFY_PLAYER = 0x805A,
        FOOTBALL_PASSES = 0x805B,
        DSP_GONIO_FOOT = 0x8060,
        DSP_GONIO_KNEE = 0x8061,
        DSP_GONIO_X = 0x8062,
        DSP_GONIO_VEC = 0x8063,
        DSP_GONIO_Y = 0x8064,
        DSP_GONIO_PITCH = 0x8065,
        DSP_GONIO_YAW = 0x8066,
        DSP_GONIO_ROLL = 0x8067,
        DSP_GYR_X_COMP = 0x8068,
        DSP_GYR_Y_COMP = 0x8069,
        DSP_GYR_Z_COMP = 0x806A,
        DSP_TEST = 0x80A0,
        DSP_KEVRO_COUNTS_X = 0x80B0,
        DSP_KEVRO_COUNTS_Y = 0x80B1,
        DSP_KEVRO_COUNTS_Z = 0x80B2,
        DSP_KEVRO_STEPS = 0x80B3,
        DSP_KEVRO_HEARTRATE_AVG_2s = 0x80B4,
        DSP_KEVRO_HEARTRATE_RESTING_HR = 0x80B5,
        DSP_KEVRO_HEARTRATE_RELATIVE_HR = 0x80B6,
        DSP_KEVRO_SPEED = 0x80B7,
        DSP_KEVRO_DISTANCE_PER_STEP = 0x80B8,
        DSP_KEVRO_PAEE_BRAGE = 0x80B9,
        DSP_KEVRO_CLASS_2s = 0x80BA,
        DSP_KEVRO_DISTANCE_ACCUMULATED = 0x80BB,
        DSP_KEVRO_DAILY_STAT = 0x80BC,
        DSP_KEVRO_HR_HISTOGRAMM = 0x80BD,
        DSP_KEVRO_COUNTS_VEC_MAG = 0x80BE,
        DSP_KEVRO_COUNTS_BACKPACK = 0x80BF,
        DSP_KEVRO_CLASS_60s = 0x80C0,
        DSP_KEVRO_PAEE_AC_DEP = 0x80C1,
        DSP_KEVRO_60S_STAT = 0x80C2,
        DSP_KEVRO_DISTANCE_PER_2S = 0x80C3,
        DSP_KEVRO_TOTAL_EE = 0x80C4,
        DSP_KEVRO_DAY_CHANGE = 0x80C5,
        DSP_KEVRO_ACTIVITY_CLASS = 0x80C6,
        DSP_KEVRO_PAEE_PER_ACTIVITY = 0x80C7,
        DSP_KEVRO_STEPS_AVG = 0x80C8,
        DSP_KEVRO_HR_ZONES = 0x80C9,
        DSP_KEVRO_COUNTS_X_TARGET = 0x80CA,
        DSP_KEVRO_COUNTS_Y_TARGET = 0x80CB,
        DSP_KEVRO_COUNTS_Z_TARGET = 0x80CC,
        DSP_KEVRO_STEPS_TARGET = 0x80CD,
        DSP_KEVRO_COUNTS_RELEVANT = 0x80CE,
        DSP_KEVRO_HR_VARIABILITY = 0x80CF,
        DSP_QUAT_MADGWICK = 0x80D0,
        DSP_QUAT_MAHONY = 0x80D1,
        DSP_VEC_MAG_ACC = 0x80D2,
        DSP_VEC_MAG_MAGNETOMETER = 0x80D3,
        DSP_VEC_MAG_COMP_MAGNETOMETER = 0x80D4,
        DSP_ABOVE_SEA_LEVEL = 0x80D5,
        DSP_ALTITUDE_DIFF = 0x80D6,
        DSP_KEVRO_DAILY_HOURS = 0x80D7,
        DSP_KEVRO_DISTANCE_PER_HOUR = 0x80D8,
        DSP_KEVRO_HEARTRATE_INTERPOLATION = 0x80D9,
        DSP_KEVRO_ACTIVITY_PER_HOUR = 0x80DA,
        DSP_KEVRO_VALID_HR_PER_HOUR = 0x80DB,
        DSP_KEVRO_MEASUREMENT_STATS = 0x80DC,
        DSP_KEVRO_HEIGHTDIFF = 0x80DE,
        DSP_KEVRO_WALKED_INCLINATION = 0x80E0,
        DSP_KEVRO_WALKED_DECLINATION = 0x80E1,
    };
    Q_ENUM(TrackIDs)

    // Side on which a scalar lookup takes a neighbouring sample when the asked one is missing.
    enum SearchDirection {
        Left = 0,
        Right = 1,
    };
    Q_ENUM(SearchDirection)

    // Component columns of DSP_GONIO_VEC.
    enum GonioVectorColumn {
        AlphaFootCol = 0,
        AlphaShinCol = 1,
        AlphaUpperLegCol = 2,
        AlphaDiffFootShinCol = 3,
        AlphaDiffShinUpperLeg = 4,
        QuatFootWCol = 5,
        QuatFootXCol = 6,
        QuatFootYCol = 7,
        QuatFootZCol = 8,
        QuatShinWCol = 9,
        QuatShinXCol = 10,
        QuatShinYCol = 11,
        QuatShinZCol = 12,
        QuatUpperLegWCol = 13,
        QuatUpperLegXCol = 14,
        QuatUpperLegYCol = 15,
        QuatUpperLegZCol = 16,
    };
    Q_ENUM(GonioVectorColumn)

    // Component columns of DSP_KEVRO_DAILY_STAT.
    enum KEVROvectorColumnDailyStat {
        KEVROValidCountsDayColumn = 0,
        KEVROValidHRPerDayColumn = 1,
        KEVROActivityClass0PerDayColumn = 2,
        KEVROActivityClass1PerDayColumn = 3,
        KEVROActivityClass2PerDayColumn = 4,
        KEVROActivityClass3PerDayColumn = 5,
        KEVROActivityClass4PerDayColumn = 6,
        KEVROActivityClass5PerDayColumn = 7,
        KEVROActivityClass6PerDayColumn = 8,
        KEVROActivityClass7PerDayColumn = 9,
        KEVROActivityClass8PerDayColumn = 10,
        KEVROAvgPAEEperActivityClass0PerDayColumn = 11,
        KEVROAvgPAEEperActivityClass1PerDayColumn = 12,
        KEVROAvgPAEEperActivityClass2PerDayColumn = 13,
        KEVROAvgPAEEperActivityClass3PerDayColumn = 14,
        KEVROAvgPAEEperActivityClass4PerDayColumn = 15,
        KEVROAvgPAEEperActivityClass5PerDayColumn = 16,
        KEVROAvgPAEEperActivityClass6PerDayColumn = 17,
        KEVROAvgPAEEperActivityClass7PerDayColumn = 18,
        KEVROAvgPAEEperActivityClass8PerDayColumn = 19,
        KEVROSumPAEEperActivityClass0PerDayColumn = 20,
        KEVROSumPAEEperActivityClass1PerDayColumn = 21,
        KEVROSumPAEEperActivityClass2PerDayColumn = 22,
        KEVROSumPAEEperActivityClass3PerDayColumn = 23,
        KEVROSumPAEEperActivityClass4PerDayColumn = 24,
        KEVROSumPAEEperActivityClass5PerDayColumn = 25,
        KEVROSumPAEEperActivityClass6PerDayColumn = 26,
        KEVROSumPAEEperActivityClass7PerDayColumn = 27,
        KEVROSumPAEEperActivityClass8PerDayColumn = 28,
        KEVROdistancePerDayColumn = 29,
        KEVROPaeePerDayColumn = 30,
        KEVROTotaleePerDayColumn = 31,
        KEVROTotalInclinationColumn = 32,
        KEVROTotalDeclinationColumn = 33,
    };
    Q_ENUM(KEVROvectorColumnDailyStat)

    // ---------------------------------------------------------------------------------------
    // The record, its chunks and its samples.

    // Sampling mode of a channel as the unit announces it.
    enum SamplingMode {
        MODE_LOSPEED_LORANGE = 0,
        MODE_HISPEED_LORANGE = 1,
        MODE_LOSPEED_HIRANGE = 2,
        MODE_MPUFUSION_6AXIS = 3,
        MODE_HISPEED_HIRANGE = 4,
        MODE_MPLFUSION_9AXIS = 5,
        MODE_CUSTOMSPEED_HIRANGE = 6,
    };
    Q_ENUM(SamplingMode)

    // The QML types through which the screens read TrackIDs ("TrackEnum"), SamplingMode
    // ("SamplingModeEnum"), KEVROvectorColumnDailyStat and GonioVectorColumn (each 1.0).
    static void registerQmlTypes();

    // Most chunks one data request pins and loads.
    static constexpr int kLimitChunkRequests = 4;
    // Most loaded chunks a track keeps besides the open one and those pinned or changed and not
    // yet saved: see giveBackIdleChunks.
    static constexpr int kMaxLoadedChunks = 4;
    static constexpr int kMinValidHeartRate = 30;
    static constexpr int kMaxValidHeartRate = 250;

    explicit Track(QObject* parent = nullptr);
    explicit Track(TrackSettings* settings);
    ~Track() override;

    void Init();
    // A new track of the catalogue entry of id (a SquatJumpTrack for DSP_SQUAT_JUMP_TIME); the
    // caller owns it.
    static Track* constructFromID(Track::TrackIDs id);
    // Takes over the catalogue entry's description and its component objects.
    void applyTrackSettings(TrackSettings* settings);
    static TrackSettings TrackSettingsFromId(Track::TrackIDs id);
    static QString LabelFromId(Track::TrackIDs id);

    // Creator of the tracks that the stream reader makes (the factory installs one that also
    // moves them to the track thread); null restores constructFromID.
    using TrackCreator = Track* (*)(Track::TrackIDs id);
    static void setTrackCreator(TrackCreator creator);
    static Track* createTrack(Track::TrackIDs id);

    quint64 getDeviceSerial() const { return deviceSerial; }
    void setDeviceSerial(quint64 serial) { deviceSerial = serial; }
    quint64 getMeasurementId() const { return measurementId; }
    void setMeasurementId(quint64 id) { measurementId = id; }
    quint16 getTrackId() const { return quint16(TrackId); }
    void setTrackId(Track::TrackIDs id) { TrackId = quint32(id); }
    TrackType getType() const { return Type; }
    quint16 getDownSamplingFactor() const { return downSamplingFactor; }
    void setDownSamplingFactor(quint16 factor) { downSamplingFactor = factor; }
    void setTrackWidth(quint8 width) { ByteWidth = width; }
    // Bytes of one raw sample: the components' widths for a vector track, else ByteWidth.
    quint8 getTrackWidth() const;
    quint8 getConfigIndex() const { return configIndex; }
    void setConfigIndex(quint8 index);
    double getScaleFactor() const { return ScaleFactor; }
    bool getSigned() const { return Signed; }
    QString getLabel() const { return Label; }
    QString getUnit() const { return Unit; }
    QString getVarName() const { return VarName; }
    qint8 getPrecisionScalar() const { return precisionScalar; }
    QVector<signed char> getPrecisionVector() const;
    quint8 getVectorLength() const { return quint8(VectorIndices.size()); }
    QString getVectorLabel(int i) const;
    QString getVectorUnit(quint8 i) const;
    const QVector<VectorIndex*>& getVectorIndices() const { return VectorIndices; }
    quint32 getMaxNumberOfSamplesPerChunk() const { return maxNumberOfSamplesPerChunk; }
    // Capacity of new chunks; the chunks the track holds take it over too.
    void setMaxNumberOfSamplesPerChunk(quint32 capacity);
    quint32 getSampleLookupTolerance() const { return sampleLookupTolerance; }
    // Text added to a value in exports: the activity class name of the class tracks.
    QString getStringRepresentation(double value) const;
    // Scale factor from the sampling mode (configIndex) for the channels whose scale depends on it.
    void setTrackScaleFactor();

    // The value a parsed raw scalar is stored as.
    virtual double postProcessScalarValue(quint32 sampleNumber, double value);

    // ---- parsing the unit's raw samples ----
    // Reads the track's raw value(s) at `offset` (big-endian, the track's or each component's
    // width, sign and scale), stores the sample under sampleCounter and advances `offset` over
    // what it read. A value that runs past the end of `data` is not stored. An ultra-wideband
    // blob is handed on through foundBlob and skips its 63 bytes; a map track reads nothing.
    void parseAndStoreSample(quint32 sampleCounter, const QByteArray& data, quint64& offset);
    void parseAndStoreScalar(quint32 sampleCounter, const QByteArray& data, quint64& offset);
    void parseAndStoreVector(quint32 sampleCounter, const QByteArray& data, quint64& offset);
    // The same for the samples of a page of packets in one batch: the track's value of sample
    // i starts at offset + i * stride. Stores what parseAndStoreSample would store for each
    // sample in turn; Scalar and Vector samples are added under one hold of the chunk-list lock.
    void parseAndStoreSamples(const quint32* sampleCounters, quint32 count, const QByteArray& data, quint64 offset,
                              quint64 stride);
    // Quaternion tracks: (c0, c1, c2, c3) as (w = c3, x = c2, y = c1, z = c0), normalised, stored
    // as (w, x, -y, -z). Other tracks are left unchanged.
    void postProcessVectorValue(QList<double>* values);
    // Bytes of an ultra-wideband blob in a sample packet.
    static constexpr int kDoriBlobBytes = 63;

    QString displayName() const override;
    QString generateFileName() const override;
    bool saveToDisk() override;
    QString storagePath() const override;
    QString entityName() const override;
    QString fileEnding() const override;
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** created) override;
    void saveToStream(QDataStream& stream) override;
    // Takes the chunk-list lock before the base takes the modify lock (the data layer's order).
    bool loadFileFromDisk(QString fileName, bool replaceOwnValues) override;

    // Folder of the chunk files: the track's folder plus the track id in hexadecimal.
    QString chunkFolder() const;
    // The data folder below the base path ("Data/"), where measurements keep their files.
    static QString dataPath();

    // ---- the chunk-list lock ----
    // Takes the chunk-list lock (waiting without polling) and records the holder.
    void doLogLock(const char* caller);
    void doLogUnlock();
    QMutex* getChunkListMutex() { return &chunkListMutex; }
    QThread* getLastBlockerThread() const { return lastBlockerThread.load(); }
    QString getLastBlockerFunction() const;

    // ---- chunk bookkeeping ----
    Q_INVOKABLE void startNewChunk();
    void firstWrite();
    void registerLoadedChunk(TrackChunk* chunk);
    void unregisterLoadedChunk(TrackChunk* chunk);
    void unregisterChunk(TrackChunk* chunk);
    // Called by the chunk registry: drops the samples of an idle chunk and files it as not loaded.
    void releaseChunk(TrackChunk* chunk);
    // Called by whoever loads a chunk (keep, which stays) and by the writer when it closes one:
    // while more than kMaxLoadedChunks chunks are loaded, the least recently used of those that
    // are closed, unpinned and saved drop their samples, in the calling thread. A long read in
    // windows thus holds a bounded number of chunks whether or not its thread runs an event loop
    // and however long the registry's pass takes. Nothing is given back while the track is locked
    // for chunk releases, nor in the edition that keeps every chunk loaded. Returns how many.
    int giveBackIdleChunks(const TrackChunk* keep);
    // Chunk objects whose samples are in memory now (the open chunk among them).
    int residentChunkCount();
    void loadChunk(TrackChunk* chunk);
    // Pins and loads (at most kLimitChunkRequests chunks), or unpins, the chunks of a range.
    // A release drops exactly the pins of the matching request of the same thread and range.
    void requestData(quint32 from, quint32 to);
    void releaseData(quint32 from, quint32 to);
    Q_INVOKABLE void requestOrReleaseData(quint32 startSample, quint32 endSample, bool request);
    // Saves the track and its open chunk, drops this thread's requests and closes the open chunk.
    void saveAndReleaseData();
    void lockChunkRelease();
    void unlockChunkRelease();
    quint32 getChunkReleaseLockCount() const;
    // Every chunk of the track (retired ones are brought back first).
    QList<TrackChunk*> getTrackChunks();
    // The chunks whose sample range meets from..to, retired ones among them brought back.
    QList<TrackChunk*> getTrackChunks(quint32 from, quint32 to);
    // Called by the chunk registry (chunk-list lock held or not): the chunks that are neither
    // open, pinned, in memory, unreadable nor the track's last, and that have been idle for
    // idleMs, give up their objects and stay as entries of the retired index (their files and
    // the track record are unchanged); a lookup of their range brings them back from the file.
    // Returns how many were retired.
    int retireIdleChunks(quint64 idleMs);
    // Chunks held as objects and chunks held as index entries only.
    int liveChunkCount();
    int retiredChunkCount();
    // Loaded chunks by first sample number; two chunks may share a first sample number.
    QMultiMap<unsigned int, TrackChunk*> getLoadedTrackChunks();
    void scanForTrackChunksOnDisk();
    void unloadData();

    // A request's pins, released when the handle goes (or by release()). The handle must not
    // outlive its track.
    class DataRequest
    {
    public:
        DataRequest() = default;
        DataRequest(DataRequest&& other) noexcept;
        DataRequest& operator=(DataRequest&& other) noexcept;
        ~DataRequest() { release(); }
        void release();
        int pinnedChunks() const { return m_pinned; }

    private:
        friend class Track;
        DataRequest(Track* track, quint64 id, int pinned) : m_track(track), m_id(id), m_pinned(pinned) {}
        Track* m_track = nullptr;
        quint64 m_id = 0;
        int m_pinned = 0;
    };
    DataRequest pinData(quint32 from, quint32 to);

    TrackChunk* getCurrentChunk();
    quint32 getNumberOfChunksCounter();
    // True when the chunk is filed in the chunk map (the track knows where it lies).
    bool isChunkFiled(const TrackChunk* chunk);
    // Moves a filed chunk to its new first sample number in both maps (the chunk calls it with
    // the chunk-list lock held).
    void refileChunk(TrackChunk* chunk, quint32 newMinSample);

    // ---- writing samples (the open chunk; every add takes the chunk-list lock) ----
    void addScalarSample(quint32 sampleNumber, double value);
    void AddVectorSample(quint32 sampleNumber, QList<double> values);
    void AddVectorSample(quint32 sampleNumber, const double* components, quint32 count);
    // Many samples in one hold of the chunk-list lock, stored exactly as the single adds in the
    // same order would store them (chunks filled, closed and filed alike). Vector samples are
    // `width` components each, back to back.
    void addScalarSamples(const quint32* sampleNumbers, const double* values, size_t n);
    void AddVectorSamples(const quint32* sampleNumbers, const double* components, quint32 width, size_t n);
    Q_INVOKABLE void AddVariantMapSample(quint32 sampleNumber, QVariantMap value);
    void AddVectorSample(quint32 sampleNumber, QList<int> values);
    // Sets one component of the vector at sampleNumber (missing components 0.0); the result goes
    // to the open chunk. An index beyond the track's vector length is logged and ignored.
    void AddVectorSample(quint32 sampleNumber, quint8 index, double value);

    // ---- reading samples (each lookup pins the chunk it reads) ----
    // The sample at sampleNumber, or the neighbour on `direction`'s side closer than
    // maxSampleDistance within the same chunk; 0.0 when there is none.
    double getScalarSample(quint32 sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                           quint32 maxSampleDistance, Track::SearchDirection direction,
                           quint32* foundSampleNumber);
    QList<double> getVectorSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                  quint32 maxSampleDistance, QList<double> result);
    Q_INVOKABLE QVariantMap getVariantMapSample(quint32 sampleNumber, bool* exactsampleFound,
                                                bool* inexactsampleFound, quint32 maxSampleDistance,
                                                QVariantMap result);
    // Numbers and samples of minSample..maxSample, both included, ascending.
    QPair<QList<unsigned int>, QList<double>> getScalarSamplePairs(quint32 minSample, quint32 maxSample);
    QPair<QList<unsigned int>, QList<QList<double>>> getVectorSamplePairs(quint32 minSample, quint32 maxSample);
    Q_INVOKABLE QPair<QList<unsigned int>, QList<QMap<QString, QVariant>>> getVariantMapSamplePairs(
        quint32 minSample, quint32 maxSample);
    Q_INVOKABLE QList<unsigned int> getSampleNumbers(quint32 minSample, quint32 maxSample);
    // The scalar samples of minSample..maxSample in ascending order without copying them: one
    // call of visit per chunk with that chunk's part as two arrays of count entries, the chunk
    // pinned (and loaded) meanwhile. visit returns false to end the walk early.
    using ScalarSpanVisitor = std::function<bool(const quint32* numbers, const double* values, size_t count)>;
    void visitScalarSamples(quint32 minSample, quint32 maxSample, const ScalarSpanVisitor& visit);
    // Smallest and largest scalar of the range; 0.0 with *found false when it holds no sample.
    Q_INVOKABLE double getMinSampleValue(quint32 from, quint32 to, bool* found = nullptr);
    Q_INVOKABLE double getMaxSampleValue(quint32 from, quint32 to, bool* found = nullptr);

    // ---- counts and bounds ----
    Q_INVOKABLE quint32 getNumberOfSamples();
    Q_INVOKABLE quint32 currentSamplesLoaded();
    quint32 getMinSampleNumber();
    quint32 getMaxSampleNumber();

    // ---- removing and repairing ----
    // The chunk to save afterwards (the caller has requested the range), or null.
    Q_INVOKABLE TrackChunk* removeSample(quint32 sampleNumber);
    QSet<TrackChunk*> removeSamples(quint32 fromSample, quint32 toSample);
    // Deletes every sample and the chunk folder; the track file is left as it is.
    Q_INVOKABLE void clearSamples();
    // Repairs the chunk sequence of a track read from storage: gaps in the chunk numbers are
    // logged, samples where one chunk overlaps the next are removed. Returns how many.
    Q_INVOKABLE quint32 sanitizeSamples();

signals:
    void loadedMeta();
    void loadedTrackFromDisk(Track* track, bool autosave);
    void foundBlob(QByteArray BlobContent);

public slots:
    void AddTrackChunk(TrackChunk* chunk);

private:
    friend QDataStream& operator<<(QDataStream& stream, const Track& track);
    friend QDataStream& operator>>(QDataStream& stream, Track& track);
    friend class DataRequest;

    static quint64 chunkKey(quint32 minSample, quint32 number) { return (quint64(minSample) << 32) | number; }
    static quint64 chunkKey(const TrackChunk* chunk);
    bool containsChunkLocked(const TrackChunk* chunk) const;
    // Reads the record; ids, description and chunks are taken over only when it reads whole.
    bool readRecord(QDataStream& stream, quint64* version);
    // After an add: a full chunk is saved and the next one opened; a first sample files the chunk.
    void afterAddLocked(bool full);
    // Adds a batch of n samples to the open chunk and the ones after it; addToChunk(chunk, done)
    // hands the chunk the samples from index done on and returns how many it took.
    void addBatchLocked(size_t n, const std::function<size_t(TrackChunk*, size_t)>& addToChunk);
    quint64 requestLocked(quint32 from, quint32 to, int* pinned);
    // What the track keeps of a retired chunk: enough to place it, count it, name it and make
    // its object again (the samples are read from its file on demand, as for any chunk).
    struct RetiredChunk
    {
        quint32 number = 0;
        quint32 last = 0;
        quint32 count = 0;
        quint32 capacity = 0;
        double minValue = 0.0;
        double maxValue = 0.0;
        TrackType type = Scalar;
    };
    // Makes the object of a retired chunk again and files it; returns the entry after it.
    QMap<quint64, RetiredChunk>::iterator reviveChunkLocked(QMap<quint64, RetiredChunk>::iterator it);
    // Brings back the retired chunks a lookup of minSample..maxSample reads: the one a lookup of
    // minSample starts at and, up to `limit`, those starting inside the range.
    void reviveRangeLocked(quint32 minSample, quint32 maxSample, int limit = -1);
    void reviveAllLocked();
    // The chunk with the greatest key is always an object (the open chunk is found from it).
    void reviveLastLocked();
    // The list of chunk file names of the record, from the chunk objects and the retired index.
    void writeChunkNamesLocked(QDataStream& stream);
    void forgetRetiredLocked();
    void releaseRequest(quint64 id);
    // Counter after the highest chunk number known (chunk map and chunk files).
    void continueNumberingLocked();
    void scanForTrackChunksOnDiskLocked();
    // A chunk number whose file does not exist yet, from numberOfChunks on.
    quint32 nextFreeChunkNumberLocked();
    bool readChunkListLocked(const QStringList& names);

    quint64 deviceSerial = 0;
    quint64 measurementId = 0;
    TrackType Type = Scalar;
    quint32 TrackId = 0;
    quint16 downSamplingFactor = 0;
    bool Signed = false;
    quint8 ByteWidth = 0;
    quint8 configIndex = 0;
    double ScaleFactor = 0.0;
    QString Unit;
    QString Label;
    QString VarName;
    qint8 precisionScalar = 0;
    quint32 maxNumberOfSamplesPerChunk = 0;
    QVector<VectorIndex*> VectorIndices;
    // The chunk a single-sample lookup of sampleNumber reads (chunk-list lock held; a retired
    // chunk is brought back); with beyondLast false a number after the last chunk's last sample
    // finds none.
    TrackChunk* chunkForNumberLocked(quint32 sampleNumber, bool beyondLast);
    // The chunks a range lookup walks, in order (chunk-list lock held; retired ones brought back).
    QList<TrackChunk*> chunksForRangeLocked(quint32 minSample, quint32 maxSample);
    // The numbers and samples of minSample..maxSample from every chunk of the range, each chunk
    // pinned while it is read; with emptyName, a track without chunks logs that name and gives
    // nothing.
    template<typename Value, typename ReadChunk>
    QPair<QList<unsigned int>, QList<Value>> collectSamplePairs(quint32 minSample, quint32 maxSample,
                                                                const char* where, const char* emptyName,
                                                                ReadChunk readChunk);

    // Chunks by (first sample number, chunk number): chunks sharing a first sample number are
    // all kept, in chunk-number order.
    QMap<quint64, TrackChunk*> trackChunks;
    QMap<quint64, TrackChunk*> loadedTrackChunks;
    // Chunks without an object, by the same key: old chunks of a long measurement cost an entry
    // here instead of a chunk object and its registry entries.
    QMap<quint64, RetiredChunk> retiredChunks;
    quint64 retiredSamples = 0;
    quint32 retiredNumberBound = 0;
    // Bumped whenever retiredChunks changes; with the names of the chunk objects it tells
    // whether the cached list of chunk names is still the record's.
    quint64 retiredGeneration = 0;
    quint64 namesCacheGeneration = ~quint64(0);
    QVector<QPair<quint64, QString>> namesCacheLive;
    QByteArray namesCache;
    int namesCacheVersion = -1;
    TrackChunk* currentChunk = nullptr;
    quint32 numberOfChunks = 0;
    QAtomicInt chunkReleaseLock;
    QMutex chunkListMutex { QMutex::Recursive };
    quint32 sampleLookupTolerance = 0;
    std::atomic<QThread*> lastBlockerThread { nullptr };
    std::atomic<const char*> lastBlockerFunction { nullptr };

    // Pins taken by data requests, by request id; open requests of the pair API by thread and range.
    QHash<quint64, QVector<TrackChunk*>> pinsByRequest;
    QHash<QPair<quintptr, quint64>, QVector<quint64>> openRequests;
    quint64 nextRequestId = 1;
    // The chunk folder was looked at for chunks this track does not know yet.
    bool scannedChunkFolder = false;
    // The record this object last wrote to its file. The writers save the track after every
    // batch (the state tracks every second) while its record changes only with its chunk list:
    // an unchanged record is not written again (chunk-list lock held).
    // Guarded by the modify lock; the record is written from a copy taken under the chunk-list
    // lock (recordsTaken), a copy older than the one written last is not written.
    QByteArray lastSavedRecord;
    quint64 recordsTaken = 0;
    quint64 recordWritten = 0;
    const QByteArray* pendingRecord = nullptr;
    // Saves of the open chunk running without the chunk-list lock; what deletes chunk objects
    // waits for them (chunk-list lock held, so no new one starts).
    int chunkSavesInFlight = 0;
    QMutex flightMutex;
    QWaitCondition flightDone;
    void waitForChunkSavesLocked();
    void modifyLockOrdered();
    void modifyUnlockOrdered();
    // The open chunk is filed in the chunk maps.
    bool currentChunkFiled = false;
};

// Holds a track's chunk-list lock for a scope.
class ChunkListLocker
{
public:
    ChunkListLocker(Track* track, const char* caller) : m_track(track)
    {
        if (m_track)
            m_track->doLogLock(caller);
    }
    ~ChunkListLocker()
    {
        if (m_track)
            m_track->doLogUnlock();
    }
    ChunkListLocker(const ChunkListLocker&) = delete;
    ChunkListLocker& operator=(const ChunkListLocker&) = delete;

private:
    Track* m_track;
};

// The track of the squat-jump flight times: stores the jump height in centimetres.
class SquatJumpTrack : public Track
{
    Q_OBJECT
public:
    using Track::Track;
    double postProcessScalarValue(quint32 sampleNumber, double value) override;
};

QDataStream& operator<<(QDataStream& stream, const Track& track);
QDataStream& operator<<(QDataStream& stream, Track* track);
QDataStream& operator>>(QDataStream& stream, Track& track);
QDataStream& operator>>(QDataStream& stream, Track*& track);
