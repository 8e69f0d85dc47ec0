/*
 * Turns numeric codes into display texts, mostly by using the code as an index into a constant
 * table, and derives time and file name formats. Codes outside a table get a fallback text or an
 * empty string, so callers need not check the range first. Texts for the user go through
 * QCoreApplication::translate, while firmware names stay untranslated. The date and time functions
 * build on one another: two settings are joined to a combined format, and that is rewritten for
 * file names.
 */
#include "TextTables.h"

#include "Datalayer/Tracks/TrackCatalogueTable.h"
#include "Helper.h"

#include <QCoreApplication>

namespace {

// N is deduced from the array, so the bound follows the table when a row is added. An empty result
// tells the caller that the index was out of range, which works as long as no table holds an empty
// text.
template <size_t N>
QString lookup(const char* const (&table)[N], int index)
{
    if (index < 0 || size_t(index) >= N)
        return QString();
    return QString::fromLatin1(table[index]);
}

} // namespace

QString TextTables::stringFromFwErrorCode(int code)
{
    // A name's position is its code without the sign, so rows must keep their order: -6 gives
    // names[6], "ERROR_LOW_BATTERY". The 22 rows cover 0 down to -21. The row count is cast to int
    // before it is negated, because negating the unsigned sizeof result would give a huge positive
    // bound.
    static const char* const names[] = {
        "COMMAND_RESULT_SUCCESS",
        "ERROR_ALREADY_RECORDING",
        "ERROR_PARTLY_FAILED",
        "ERROR_BASE_FREQ_INVALID",
        "ERROR_NOT_SAMPLING",
        "ERROR_TRACK_NOT_ADDED",
        "ERROR_LOW_BATTERY",
        "ERROR_DELETE_FLASH_PAGE",
        "ERROR_GET_FLASH_PAGE",
        "ERROR_COMMAND_NOT_IMPLEMENTED",
        "ERROR_READ_SETTINGS_FAILED",
        "ERROR_TRACK_DATA_NOT_AVAILABLE",
        "ERROR_FLASH_ADDRESS",
        "ERROR_ALREADY_UPLOADING",
        "ERROR_INCORRECT_ARGUMENT_LENGTH",
        "ERROR_NO_MESSAGE_FOUND",
        "ERROR_ALREADY_SAMPLING",
        "ERROR_INVALID_POWERMAN_ID",
        "ERROR_BTLE_NOT_IDLE",
        "ERROR_START_TIME_INVALID",
        "ERROR_DEVICE_NOT_IDLE",
        "ERROR_MESSAGE_NOT_UNDERSTOOD",
    };
    // Result codes are 0 and negative; the table is indexed by the negated code.
    if (code <= 0 && code > -int(sizeof(names) / sizeof(names[0])))
        return QString::fromLatin1(names[-code]);
    // Positive codes end up here as well as negative ones past the table: 6 and -22 both keep
    // their number in the text.
    return QStringLiteral("ERROR CODE ") + QString::number(code) + QStringLiteral(" NOT UNDERSTOOD");
}

QString TextTables::stringFromEvent(int event)
{
    // The value is compared as a whole, not bit by bit, so 1 + 4 = 5 matches no case, and neither
    // does 0.
    switch (event) {
    case 1:
        return QStringLiteral("Device Booted");
    case 2:
        return QStringLiteral("Hardware test finished");
    case 4:
        return QStringLiteral("Recording changed");
    case 8:
        return QStringLiteral("PowerState changed");
    case 32:
        return QStringLiteral("Battery Voltage");
    case 64:
        return QStringLiteral("MPU mode changed");
    case 128:
        return QStringLiteral("GPIO Interrupt");
    case 256:
        return QStringLiteral("SPI Event");
    default:
        // The Bluetooth LE state event (16) and combinations of bits have no text of their own.
        return QStringLiteral("Unknown Event");
    }
}

QString TextTables::stringFromMpuMode(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Motion IRQ");
    case 1:
        return QStringLiteral("Sampling");
    default:
        return QStringLiteral("Unknown MPU mode: ") + QString::number(mode);
    }
}

QString TextTables::stringFromActivityState(int state)
{
    // Index 3 gives "DeepSleep"; 4 and -1 come back empty from lookup and become the unknown text.
    static const char* const names[] = { "Sleeping", "Active", "AboutToSleep", "DeepSleep" };
    const QString name = lookup(names, state);
    return name.isEmpty() ? QStringLiteral("Unknown Activity State") : name;
}

QString TextTables::devStateToString(int state)
{
    // QT_TRANSLATE_NOOP only marks the texts for the translation tools and leaves them as they
    // are. The lookup happens at the call below, so the static table does not freeze the language
    // of the first call. The context must be the same in both places, or no translation is found.
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("VelkorHelper", "Initializing"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Hardware Error"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Idle"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Waiting To Record"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Running"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Paused"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Low Battery"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Not Connected"),
    };
    if (state < 0 || size_t(state) >= sizeof(names) / sizeof(names[0]))
        return QCoreApplication::translate("VelkorHelper", "Unknown Device State");
    return QCoreApplication::translate("VelkorHelper", names[state]);
}

QString TextTables::deviceFeatureIndexToString(int index)
{
    // The row is the feature index, so a new feature goes at the end and none may be left out:
    // index 22 is "FEATURE_COM_TEST", 31 the last row, and 32 gives "UNKNOWN_FEATURE".
    static const char* const names[] = {
        "FEATURE_TIMED_IDENTIFY",
        "FEATURE_IDLE_SHUTDOWN",
        "FEATURE_SENSOR_TEST",
        "FEATURE_DEBUG_MESSAGES",
        "FEATURE_LIVE_USB",
        "FEATURE_LIVE_BT",
        "FEATURE_RECORD",
        "FEATURE_ENTER_BT_OTA_MODE",
        "FEATURE_FREQ_MEAS",
        "FEATURE_EVENT_LOGGER",
        "FEATURE_LED_ALIVE_DEVCOLOR",
        "FEATURE_LED_RECORDING",
        "FEATURE_LED_SAMPLING",
        "FEATURE_LED_ALIVE_BLINK",
        "FEATURE_LED_BT_ACTIVITY",
        "FEATURE_LED_IDENTIFY",
        "FEATURE_REC_ON_TIME",
        "FEATURE_DISABLE_CHARGING",
        "FEATURE_BTLE_ADVERTISING",
        "FEATURE_BT_ENABLED",
        "FEATURE_RECORDING_PAUSABLE",
        "FEATURE_BTLE_HR_SLEEPABLE",
        "FEATURE_COM_TEST",
        "FEATURE_POWER_MANAGER",
        "FEATURE_SAMPLE",
        "FEATURE_STREAM_TIMEOUT",
        "FEATURE_DORI_ALWAYS_ACTIVE",
        "FEATURE_DORI_ROLE",
        "FEATURE_DORI_TIMEMASTER",
        "FEATURE_SYNC_ON_START",
        "FEATURE_CHARGE_ANIMATION",
        "FEATURE_LOW_POWER_MODE",
    };
    const QString name = lookup(names, index);
    return name.isEmpty() ? QStringLiteral("UNKNOWN_FEATURE") : name;
}

QString TextTables::hrZoneString(quint8 heartZone)
{
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("VelkorHelper", "Resting"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Very Light"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Light"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Moderate"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Hard"),
        QT_TRANSLATE_NOOP("VelkorHelper", "Maximum"),
    };
    // The zone is unsigned, so the upper bound is enough: 3 gives "Moderate", 6 and above
    // "Unknown".
    if (heartZone >= sizeof(names) / sizeof(names[0]))
        return QCoreApplication::translate("VelkorHelper", "Unknown");
    return QCoreApplication::translate("VelkorHelper", names[heartZone]);
}

QString TextTables::getActivityClassName(int value)
{
    // The same names as the activity-class components of the track catalogue.
    if (value < 0 || value >= TrackCatalogue::kActivityClassCount)
        return QString();
    // Translated in the context "QObject", unlike the tables above. A class out of range has
    // already returned an empty string instead of an unknown text, so callers must be ready for
    // one.
    return QCoreApplication::translate("QObject", TrackCatalogue::kActivityClassNames[value]);
}

QString TextTables::boolToConnectedString(bool connected)
{
    return connected ? QCoreApplication::translate("QObject", "connected")
                     : QCoreApplication::translate("QObject", "disconnected");
}

QString TextTables::boolToScanStatusString(bool isScanning)
{
    return isScanning ? QCoreApplication::translate("QObject", "Scanning")
                      : QCoreApplication::translate("QObject", "Scan");
}

QString TextTables::getDateFormat()
{
    return Helper::getInstance()->getSetting("dateFormat").toString();
}

QString TextTables::getTimeFormat()
{
    return Helper::getInstance()->getSetting("timeFormat").toString();
}

QString TextTables::dateTimeFormat(const QString& dateFormat, const QString& timeFormat)
{
    return dateFormat + " " + timeFormat;
}

// Rewrites the format, not a formatted date: "dd.MM.yyyy hh:mm" becomes "dd-MM-yyyy_hh-mm".
// Slashes and colons have to go because file systems reserve them; the characters put in their
// place are plain separators.
QString TextTables::filenameFormat(const QString& dateTimeFormat)
{
    QString f = dateTimeFormat;
    f.replace('.', '-');
    f.replace('/', '-');
    f.replace(':', '-');
    f.replace(' ', '_');
    return f;
}

QString TextTables::getDateTimeFormat()
{
    return dateTimeFormat(getDateFormat(), getTimeFormat());
}

QString TextTables::getDateTimeFilenameFormat()
{
    return filenameFormat(getDateTimeFormat());
}

// Each unit is cut from the remainder of the next larger one: 3723004 ms is 1 h with 123004 ms
// left, so 2 min, then 3004 ms of the last minute give 3 s and 4 ms, written "01:02:03:004".
QString TextTables::msToTimeString(quint32 ms)
{
    const quint32 hours = ms / 3600000u;
    const quint32 minutes = (ms % 3600000u) / 60000u;
    const quint32 seconds = (ms % 60000u) / 1000u;
    const quint32 millis = ms % 1000u;
    const QChar zero('0');
    // The widths are minimums filled with zeros, not limits: the largest quint32, 4294967295 ms,
    // gives "1193:02:47:295".
    return QStringLiteral("%1:%2:%3:%4")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}
