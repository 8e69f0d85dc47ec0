/*
 * Turns stored settings into the edition's names and the screen brightness. The look-ups by
 * edition value share one bounds-checked table, and numeric settings go through one reader that
 * gives 0 for a text that is not a whole number. Brightness combines the mode, the clock's hour
 * and the stored night hours, while date and revision are constants fixed at build time.
 */
#include "EditionIdentity.h"

#include "Clock.h"
#include "VelkorBuildIdentity.h"
#include "VelkorHelper.h"

namespace {

struct Edition
{
    const char* codeName;
    const char* displayName;
    const char* deviceType;
};

// Indexed by the value of "selectedApp". The first character of a unit model code names the
// unit family that the device lists of the edition keep.
const Edition kEditions[] = {
    { "MIRVO", "Velkor MIRVO", "B4MT" },
    { "KEVRO", "Velkor KEVRO", "F4MV" },
    { "TELBANE", "Velkor TELBANE", "H4MW" },
    { "DALT", "Velkor DALT", "L4MY" },
    { "Pelto", "Velkor Testings", "NONE" },
    { "BRIXO", "Lintra", "B4MT" },
    { "QUENTOR", "Velkor QUENTOR", "NONE" },
};

// The row position is the stored "selectedApp" value, so inserting or reordering rows would change
// the meaning of settings already saved.
const Edition* edition(int app)
{
    if (app < 0 || app >= int(sizeof(kEditions) / sizeof(kEditions[0])))
        return nullptr;
    return &kEditions[app];
}

qint64 settingAsNumber(const char* key)
{
    bool ok = false;
    const qint64 value = VelkorHelper::getInstance()->getSetting(QLatin1String(key)).toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

quint8 EditionIdentity::selectedApp()
{
    return quint8(settingAsNumber("selectedApp") & 0xFF);
}

QString EditionIdentity::codeName(int app)
{
    const Edition* e = edition(app);
    return e ? QString::fromLatin1(e->codeName) : QString();
}

QString EditionIdentity::displayName(int app)
{
    const Edition* e = edition(app);
    return e ? QString::fromLatin1(e->displayName) : QString();
}

QString EditionIdentity::deviceType(int app)
{
    const Edition* e = edition(app);
    return QString::fromLatin1(e ? e->deviceType : "NONE");
}

QString EditionIdentity::buildDate()
{
    return QStringLiteral(VELKOR_BUILD_DATE);
}

QString EditionIdentity::revision()
{
    return QStringLiteral(VELKOR_SOURCE_REVISION);
}

QString EditionIdentity::platform()
{
    return QStringLiteral("RaspberryPi3");
}

bool EditionIdentity::isNight(int hour, int begins, int ends)
{
    // With begins 22 and ends 6, hours 23 and 3 are night and hour 12 is not.
    if (begins > ends)
        return hour >= begins || hour < ends;
    if (begins < ends)
        return hour >= begins && hour < ends;
    return true;
}

quint8 EditionIdentity::screenBrightness(int mode)
{
    if (mode != 0 && mode != 1)
        return 255;
    const int hour = Clock::instance()->localHour();
    // Clamping before the cast keeps a huge stored number from being cut to a random hour, while
    // -1 and 24 still lie outside the hours 0 to 23. Two absent keys both give 0, which means
    // night all day.
    const int begins = int(qBound<qint64>(-1, settingAsNumber("Screen/NightTimeBegins"), 24));
    const int ends = int(qBound<qint64>(-1, settingAsNumber("Screen/NightTimeEnds"), 24));
    const bool night = isNight(hour, begins, ends);
    const char* key = nullptr;
    if (mode == 0)
        key = night ? "Screen/DARK_NIGHTTIME" : "Screen/DARK_DAYTIME";
    else
        key = night ? "Screen/BRIGHT_NIGHTTIME" : "Screen/BRIGHT_DAYTIME";
    return quint8(qBound<qint64>(0, settingAsNumber(key), 255));
}
