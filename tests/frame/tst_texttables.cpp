/*
 * Checks the texts and formats that VelkorHelper gives for codes, states, durations and dates,
 * including values outside the known ranges. Fixed texts are compared as they are, while
 * translated ones are fetched twice, once with a marking translator installed and once without, so
 * both the translation key and the English fallback are covered. The date tests write settings
 * through Helper and read them back through VelkorHelper, which is why the settings are cleared
 * before each row.
 */
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "VelkorHelper.h"

#include <QTranslator>

using VelkorTest::TestEnvironment;

namespace {

// Marks every translated text with its context, so the tests see which key a text uses.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        // The two-argument arg() fills both places in one pass, so a "%1" inside a source text
        // stays as it is.
        return QString("[%1]%2").arg(QLatin1String(context), QLatin1String(sourceText));
    }
    // The base class counts as empty until a translation file is loaded; this one makes its texts
    // without a file.
    bool isEmpty() const override { return false; }
};

} // namespace

class TestTextTables : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void fixedTexts_data();
    void fixedTexts();
    void translatedTexts_data();
    void translatedTexts();
    void msToTimeString_data();
    void msToTimeString();
    void dateTimeFormats_data();
    void dateTimeFormats();
};

void TestTextTables::init()
{
    TestEnvironment::clearSettings();
}

void TestTextTables::fixedTexts_data()
{
    QTest::addColumn<QString>("actual");
    // The texts are made while the table is built, so fixedTexts() only compares two finished
    // strings.
    QTest::addColumn<QString>("expected");
    using H = VelkorHelper;
    QTest::newRow("fw 0") << H::stringFromFwErrorCode(0) << "COMMAND_RESULT_SUCCESS";
    QTest::newRow("fw -1") << H::stringFromFwErrorCode(-1) << "ERROR_ALREADY_RECORDING";
    QTest::newRow("fw -14") << H::stringFromFwErrorCode(-14) << "ERROR_INCORRECT_ARGUMENT_LENGTH";
    QTest::newRow("fw -21") << H::stringFromFwErrorCode(-21) << "ERROR_MESSAGE_NOT_UNDERSTOOD";
    // -21 still has a name of its own; from here on the fallback carries the number, as it does
    // for a positive code.
    QTest::newRow("fw -22") << H::stringFromFwErrorCode(-22) << "ERROR CODE -22 NOT UNDERSTOOD";
    QTest::newRow("fw 5") << H::stringFromFwErrorCode(5) << "ERROR CODE 5 NOT UNDERSTOOD";
    // The smallest int has no positive counterpart, so a lookup that negated the code to get an
    // index would overflow on this row.
    QTest::newRow("fw min") << H::stringFromFwErrorCode(std::numeric_limits<int>::min())
                            << "ERROR CODE -2147483648 NOT UNDERSTOOD";
    QTest::newRow("event 1") << H::StringFromEvent(1) << "Device Booted";
    QTest::newRow("event 8") << H::StringFromEvent(8) << "PowerState changed";
    QTest::newRow("event 16") << H::StringFromEvent(16) << "Unknown Event";
    QTest::newRow("event 256") << H::StringFromEvent(256) << "SPI Event";
    // 3 is 1 + 2, yet it does not yield "Device Booted": an event is matched as a whole number,
    // not bit by bit.
    QTest::newRow("event 3") << H::StringFromEvent(3) << "Unknown Event";
    QTest::newRow("mpu 0") << H::stringFromMpuMode(0) << "Motion IRQ";
    QTest::newRow("mpu 1") << H::stringFromMpuMode(1) << "Sampling";
    QTest::newRow("mpu 7") << H::stringFromMpuMode(7) << "Unknown MPU mode: 7";
    QTest::newRow("activity 3") << H::stringFromActivityState(3) << "DeepSleep";
    // 4 and -1 lie just outside the two ends of the known states, and both must reach the
    // fallback.
    QTest::newRow("activity 4") << H::stringFromActivityState(4) << "Unknown Activity State";
    QTest::newRow("activity -1") << H::stringFromActivityState(-1) << "Unknown Activity State";
    QTest::newRow("feature 0") << H::deviceFeatureIndexToString(0) << "FEATURE_TIMED_IDENTIFY";
    QTest::newRow("feature 17") << H::deviceFeatureIndexToString(17) << "FEATURE_DISABLE_CHARGING";
    QTest::newRow("feature 31") << H::deviceFeatureIndexToString(31) << "FEATURE_LOW_POWER_MODE";
    QTest::newRow("feature 32") << H::deviceFeatureIndexToString(32) << "UNKNOWN_FEATURE";
    // These two rows go through the member function of the instance instead of the static one; an
    // index below zero must give the same fallback as 32 does there.
    QTest::newRow("feature qml 26") << H::getInstance()->featureIndexToString(26) << "FEATURE_DORI_ALWAYS_ACTIVE";
    QTest::newRow("feature qml -1") << H::getInstance()->featureIndexToString(-1) << "UNKNOWN_FEATURE";
}

void TestTextTables::fixedTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestTextTables::translatedTexts_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected"); // "[context]source"; "" for an empty text

    QTest::newRow("state 0") << "devState" << 0 << "[VelkorHelper]Initializing";
    QTest::newRow("state 3") << "devState" << 3 << "[VelkorHelper]Waiting To Record";
    QTest::newRow("state 7") << "devState" << 7 << "[VelkorHelper]Not Connected";
    QTest::newRow("state 8") << "devState" << 8 << "[VelkorHelper]Unknown Device State";
    QTest::newRow("state -1") << "devState" << -1 << "[VelkorHelper]Unknown Device State";
    QTest::newRow("zone 0") << "hrZone" << 0 << "[VelkorHelper]Resting";
    QTest::newRow("zone 5") << "hrZone" << 5 << "[VelkorHelper]Maximum";
    QTest::newRow("zone 6") << "hrZone" << 6 << "[VelkorHelper]Unknown";
    // The context is part of the key under which a translation is stored. Moving a text from
    // QObject to VelkorHelper, or back, would lose its existing translations, and these rows would
    // fail.
    QTest::newRow("class 0") << "activityClass" << 0 << "[QObject]Inactivity";
    QTest::newRow("class 3") << "activityClass" << 3 << "[QObject]March With Backpack";
    QTest::newRow("class 8") << "activityClass" << 8 << "[QObject]Intense Activity";
    // An activity class outside the table gives an empty text, unlike device states and heart rate
    // zones, which have an "unknown" text.
    QTest::newRow("class 9") << "activityClass" << 9 << "";
    QTest::newRow("class -1") << "activityClass" << -1 << "";
    QTest::newRow("connected") << "connected" << 1 << "[QObject]connected";
    QTest::newRow("disconnected") << "connected" << 0 << "[QObject]disconnected";
    QTest::newRow("scanning") << "scan" << 1 << "[QObject]Scanning";
    QTest::newRow("scan") << "scan" << 0 << "[QObject]Scan";
}

void TestTextTables::translatedTexts()
{
    QFETCH(QString, op);
    QFETCH(int, value);
    QFETCH(QString, expected);

    // A lambda, because the lookup has to run twice under different translators; a string stored
    // once would keep its first language. An op that matches no branch ends in the scan text, so a
    // new op needs its own branch before the last return.
    auto text = [&] {
        VelkorHelper* h = VelkorHelper::getInstance();
        if (op == "devState")
            return VelkorHelper::devStateToString(value);
        // The cast wraps modulo 256, so a row with -1 would ask for zone 255.
        if (op == "hrZone")
            return h->hrZoneString(quint8(value));
        if (op == "activityClass")
            return h->getActivityClassName(value);
        if (op == "connected")
            return VelkorHelper::boolToConnectedString(value != 0);
        return VelkorHelper::boolToScanStatusString(value != 0);
    };

    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    const QString translated = text();
    // Taken out before the comparisons, since the second text() call below must see the plain
    // source text.
    QCoreApplication::removeTranslator(&marking);
    QCOMPARE(translated, expected);

    // Without a translation the English source text is shown.
    QCOMPARE(text(), QString(expected).remove(QRegularExpression("^\\[\\w+\\]")));
}

void TestTextTables::msToTimeString_data()
{
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << quint32(0) << "00:00:00:000";
    QTest::newRow("1h 2m 3s 4ms") << quint32(3723004) << "01:02:03:004";
    // Hours are not carried into days and may grow beyond two digits.
    QTest::newRow("100 h") << quint32(360000000) << "100:00:00:000";
    // The milliseconds are cut off, not rounded: 59999 stays at 59 seconds and 999.
    QTest::newRow("just under a minute") << quint32(59999) << "00:00:59:999";
    // The largest quint32: 1193 h take 4294800000 ms and leave 167295, which is 2 min (120000), 47
    // s and 295 ms.
    QTest::newRow("max") << quint32(4294967295u) << "1193:02:47:295";
}

void TestTextTables::msToTimeString()
{
    QFETCH(quint32, ms);
    QFETCH(QString, expected);
    QCOMPARE(VelkorHelper::getInstance()->msToTimeString(ms), expected);
}

void TestTextTables::dateTimeFormats_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("dateTime");
    QTest::addColumn<QString>("fileName");
    // The file name form turns dots and colons into hyphens and the blank between date and time
    // into an underscore.
    QTest::newRow("defaults") << "dd.MM.yy" << "hh:mm:ss" << "dd.MM.yy hh:mm:ss" << "dd-MM-yy_hh-mm-ss";
    // A slash left in the file name would act as a folder separator, so it becomes a hyphen too.
    QTest::newRow("slashes") << "yy/MM/dd" << "hh:mm:ss" << "yy/MM/dd hh:mm:ss" << "yy-MM-dd_hh-mm-ss";
    // Blanks within the date or the time are replaced as well, not just the one that joins them.
    QTest::newRow("blanks inside") << "d MMM yyyy" << "h:mm ap" << "d MMM yyyy h:mm ap" << "d_MMM_yyyy_h-mm_ap";
}

void TestTextTables::dateTimeFormats()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, dateTime);
    QFETCH(QString, fileName);
    // Both formats are set before the first getter is called, because the combined format and the
    // file name format are built from the two together.
    Helper::getInstance()->setSetting("dateFormat", date);
    Helper::getInstance()->setSetting("timeFormat", time);
    VelkorHelper* h = VelkorHelper::getInstance();
    QCOMPARE(h->getDateFormat(), date);
    QCOMPARE(h->getTimeFormat(), time);
    QCOMPARE(h->getDateTimeFormat(), dateTime);
    QCOMPARE(h->getDateTimeFilenameFormat(), fileName);
}

VELKOR_TEST_GUILESS_MAIN(TestTextTables)
#include "tst_texttables.moc"
