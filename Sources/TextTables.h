#pragma once
// Texts for the numeric codes of the units and the data model: firmware result codes, unit
// events, motion-sensor modes, activity and unit states, feature flags, heart-rate zones,
// activity classes, connection and scan states, durations and the date/time formats.
// Codes arrive as plain integers so the firmware enumerations convert implicitly.

#include <QString>

class TextTables
{
public:
    static QString stringFromFwErrorCode(int code);
    static QString stringFromEvent(int event);
    static QString stringFromMpuMode(int mode);
    static QString stringFromActivityState(int state);
    static QString devStateToString(int state);
    static QString deviceFeatureIndexToString(int index);
    static QString hrZoneString(quint8 heartZone);
    static QString getActivityClassName(int value);
    static QString boolToConnectedString(bool connected);
    static QString boolToScanStatusString(bool isScanning);

    // Date and time formats of the screens, from the settings "dateFormat" and "timeFormat".
    static QString getDateFormat();
    static QString getTimeFormat();
    static QString getDateTimeFormat();
    static QString getDateTimeFilenameFormat();
    // The same derivation for given formats.
    static QString dateTimeFormat(const QString& dateFormat, const QString& timeFormat);
    static QString filenameFormat(const QString& dateTimeFormat);

    // "hh:mm:ss:zzz" of a duration; the hours grow past two digits when needed.
    static QString msToTimeString(quint32 ms);
};
