#pragma once
// What names the edition: the table of code names, display names and unit model codes by the
// value of "selectedApp", the edition this program was built for, the build identity (date,
// source revision, platform) and the bedside screen brightness by mode and time of day.

#include <QString>
#include <QtGlobal>

class EditionIdentity
{
public:
    // The edition code this program was built for (one of the seven codes, "BRIXO" by default).
    // Defined by the program's own edition unit (BuildEdition.cpp), not by the core library.
    static QString buildEditionCode();

    // "selectedApp" as an unsigned number, low 8 bits; 0 when absent or not a number.
    static quint8 selectedApp();

    // Table look-ups by edition value; values outside the table give empty texts and "NONE".
    static QString codeName(int app);
    static QString displayName(int app);
    static QString deviceType(int app);

    // Build identity: time of the source revision (or of the build outside git) as
    // yyyy.MM.dd.hh.mm.ss, the seven-character revision, and the target platform.
    static QString buildDate();
    static QString revision();
    static QString platform();

    // Night by hour: from `begins` (inclusive) to `ends` (exclusive), across midnight when
    // begins > ends; equal hours mean night all day.
    static bool isNight(int hour, int begins, int ends);

    // Brightness 0..255 of mode 0 (dark) or 1 (bright) at the clock's current hour; 255 for
    // any other mode. Stored values outside 0..255 are clamped.
    static quint8 screenBrightness(int mode);
};
