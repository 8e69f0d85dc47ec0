#pragma once
// The installation's key for encrypted settings. It is never built into the program: it
// lives in a key file (mode 0600) in the user's configuration folder, or at the path named
// by the environment variable VELKOR_SETTINGS_KEY_FILE, and is created with a random
// 64-bit value on first use when missing.

#include <QString>
#include <QtGlobal>

class SettingsKey
{
public:
    static const char* environmentVariable() { return "VELKOR_SETTINGS_KEY_FILE"; }

    // The key file path: the environment variable, else <config>/Velkor/settings.key.
    static QString keyFilePath();

    // The key; 0 when it can neither be read nor created (one warning is logged then).
    static quint64 defaultKey();

    // Forgets the cached key so that the next call reads the key file again.
    static void reset();
};
