#pragma once
// The access codes of the bedside screens: the unlock code of the lock screen
// ("Hospital/UnlockPin", 1 to 6 digits) and the settings access code
// ("Hospital/SettingsAccessCode"). Both are kept encrypted in the settings store; the screens
// never read them, they only ask whether an entered code matches (through the helper's
// checkSecret).
//
// Guessing is limited: after kMaxFailures failed codes every check is refused for
// kLockoutMs, measured on the program clock (no sleeping: the bed samples and alarms run in the
// same thread). A failure counts once per submitted code, so a field that checks on every
// keystroke does not lock itself out while a code is typed: an entry that continues the last
// failed entry of that key ("12" after "1") or is one of its beginnings (a deleted digit) is
// the same code and does not count again.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>

class QTextStream;

class AccessCodes
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kLockoutMs = 60000;
    static constexpr int kUnlockCodeMaxDigits = 6;

    static const char* const UnlockPinKey;          // "Hospital/UnlockPin"
    static const char* const SettingsAccessCodeKey; // "Hospital/SettingsAccessCode"

    // True only when `key` is one of the two access codes, a code is stored under it and
    // `entered` equals it (compared in constant time). False without a stored code, for any
    // other key and while checks are refused after too many failures.
    bool checkSecret(const QString& key, const QString& entered);

    // Milliseconds until checks are taken again; 0 when they are taken now.
    qint64 lockoutRemainingMs() const;

    // Whether a non-empty code is stored under the key.
    static bool isStored(const QString& key);
    // Logs a warning for each access code that is not stored (at start), naming what works
    // without it and how to set it. Returns the number of missing codes.
    static int warnWhenMissing();

    // Whether `code` may be stored under `key`: the unlock code is 1 to 6 digits, the settings
    // access code any non-empty text without line breaks.
    static bool isValidCode(const QString& key, const QString& code);

    // The settings key of the command-line names "unlock" and "settings"; empty otherwise.
    static QString keyForName(const QString& name);

    // "--set-access-code <name>": reads one line from `in`, checks it and stores it encrypted.
    // Messages (never the code) go to `err`. Returns the process exit code: 0 stored, 1 refused
    // code or failed store, 2 unknown name.
    static int provision(const QString& name, QTextStream& in, QTextStream& err);

private:
    // Equal texts, compared through their SHA-256 digests so that neither the length nor the
    // position of the first difference shows in the time taken.
    static bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
    void countFailure(const QString& key, const QString& entered, qint64 nowMs);

    mutable QMutex m_mutex;
    int m_failures = 0;
    qint64 m_lockedUntilMs = 0;
    // The last counted (or continued) failed entry per key.
    QHash<QString, QString> m_lastFailed;
};
