#pragma once
// Small diagnostics: the process's resident memory and the parsing of gear-ratio texts.

#include <QString>

class Diagnostics
{
public:
    // Resident memory in MB from the "VmRSS:" line of a status file; 0 when there is none.
    static int ramUsageMB(const QString& statusFile = QStringLiteral("/proc/self/status"));
    // The first decimal number in a status line ("VmRSS:   1234 kB" gives 1234).
    static int memUsageFromLine(const QByteArray& line);
    // "53:11" gives 53 / 11; a text that is not two non-zero numbers joined by ":" gives 1.0.
    static double parseGearRatio(const QString& ratio);
};
