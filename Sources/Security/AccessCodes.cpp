/*
 * Checks entered codes against the stored ones, limits guessing, and stores new codes read from a
 * terminal or a pipe. A check tests the refusal time under the mutex, reads and compares the
 * stored code with the mutex released, then takes the mutex again to record the result. The
 * failure count and the end of the refusal time are shared by both keys, while the last failed
 * entry is kept per key. Storing a code goes from name to key, input, validation, write and
 * read-back, and touches none of the counting state.
 */
#include "AccessCodes.h"

#include "Clock.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

#include <termios.h>
#include <unistd.h>

const char* const AccessCodes::UnlockPinKey = "Hospital/UnlockPin";
const char* const AccessCodes::SettingsAccessCodeKey = "Hospital/SettingsAccessCode";

namespace {
// Keeps checkSecret to these two keys. Without it a caller could name another setting and test
// guesses against its value.
bool isAccessCodeKey(const QString& key)
{
    return key == QLatin1String(AccessCodes::UnlockPinKey) || key == QLatin1String(AccessCodes::SettingsAccessCodeKey);
}

// A setting without a value gives an empty array, which the callers take as "no code stored". The
// bytes are compared with the UTF-8 form of an entry.
QByteArray storedCode(const QString& key)
{
    return Helper::getInstance()->getSetting(key, true).toByteArray();
}

// Hides what is typed while a code is read from a terminal; restores the terminal on destruction.
class NoEcho
{
public:
    // With piped input isatty is false, so m_active stays false and the destructor leaves the
    // terminal alone. It is also false when the terminal refuses the change.
    NoEcho()
    {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            // Only the echo bit is cleared in a copy. m_saved keeps the settings as they were, for
            // the destructor to put back.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            m_active = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~NoEcho()
    {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    bool active() const { return m_active; }

private:
    termios m_saved {};
    bool m_active = false;
};
} // namespace

bool AccessCodes::checkSecret(const QString& key, const QString& entered)
{
    if (!isAccessCodeKey(key)) {
        qCWarning(vkData).noquote() << "Access code check refused for a setting that is no access code:" << key;
        return false;
    }
    // One clock reading serves the whole check: it decides whether the refusal time is over and is
    // the start of a new one in countFailure.
    const qint64 nowMs = Clock::instance()->nowMs();
    {
        QMutexLocker lock(&m_mutex);
        // During the refusal time even the right code gives false, and the attempt neither counts
        // nor extends the time. With an end at 160000, a check at 159999 is refused and one at
        // 160000 is taken.
        if (nowMs < m_lockedUntilMs)
            return false;
        // Zero means that no refusal time was set, so a count still below the limit, say 3, is
        // kept.
        if (m_lockedUntilMs != 0) {
            // The refusal time is over: a fresh count.
            m_lockedUntilMs = 0;
            m_failures = 0;
            m_lastFailed.clear();
        }
    }
    // An empty entry tests nothing: false, and no failure.
    if (entered.isEmpty())
        return false;
    // The store is read without the mutex, so lockoutRemainingMs in another thread does not wait
    // for it.
    const QByteArray stored = storedCode(key);
    if (stored.isEmpty())
        return false;

    const bool match = constantTimeEquals(entered.toUtf8(), stored);
    QMutexLocker lock(&m_mutex);
    // A match on either key clears the count and the last entries of both, because the count is
    // shared.
    if (match) {
        m_failures = 0;
        m_lastFailed.clear();
        return true;
    }
    countFailure(key, entered, nowMs);
    return false;
}

// The caller must hold m_mutex; it is not recursive, so locking it again here would hang. Example:
// "1" counts as failure 1, "12" and "123" continue it, "12" again is a beginning of "123" and
// changes nothing, and "124" is a new code and counts as failure 2.
void AccessCodes::countFailure(const QString& key, const QString& entered, qint64 nowMs)
{
    const auto last = m_lastFailed.constFind(key);
    if (last != m_lastFailed.constEnd()) {
        // The same code still being typed: continued, or shortened by a deleted digit. A
        // shortened entry keeps the longer one as reference, so deleting and retyping a digit
        // is a new code.
        if (entered.startsWith(*last)) {
            m_lastFailed.insert(key, entered);
            return;
        }
        if (last->startsWith(entered))
            return;
    }
    m_lastFailed.insert(key, entered);
    ++m_failures;
    // The fifth counted failure starts the refusal: at 100000 ms checks are refused until 160000
    // ms. The count stays at 5 until the first check after that time resets it.
    if (m_failures >= kMaxFailures) {
        m_lockedUntilMs = nowMs + kLockoutMs;
        qCWarning(vkData).noquote() << QStringLiteral("%1 wrong access codes: every check is refused for %2 s.")
                                           .arg(m_failures)
                                           .arg(kLockoutMs / 1000);
    }
}

// Only reads the state; an expired end time is left for checkSecret to clear. The difference is
// negative then, or when no refusal was set, and qMax turns it into 0.
qint64 AccessCodes::lockoutRemainingMs() const
{
    QMutexLocker lock(&m_mutex);
    return qMax<qint64>(0, m_lockedUntilMs - Clock::instance()->nowMs());
}

bool AccessCodes::constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    const QByteArray da = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    // Both digests are 32 bytes whatever the input lengths, so the loop runs equally long each
    // time. Differing bits are collected with OR instead of leaving at the first difference.
    unsigned char difference = 0;
    for (int i = 0; i < da.size(); ++i)
        difference |= static_cast<unsigned char>(da.at(i) ^ db.at(i));
    return difference == 0;
}

bool AccessCodes::isStored(const QString& key)
{
    return !storedCode(key).isEmpty();
}

int AccessCodes::warnWhenMissing()
{
    int missing = 0;
    if (!isStored(QString::fromLatin1(UnlockPinKey))) {
        ++missing;
        qCWarning(vkData).noquote() << "No unlock code is stored: only a nurse at the bed unlocks the screen. "
                                       "Set one with \"Velkor --set-access-code unlock\".";
    }
    if (!isStored(QString::fromLatin1(SettingsAccessCodeKey))) {
        ++missing;
        qCWarning(vkData).noquote() << "No settings access code is stored: the settings do not open. "
                                       "Set one with \"Velkor --set-access-code settings\".";
    }
    return missing;
}

bool AccessCodes::isValidCode(const QString& key, const QString& code)
{
    if (key == QLatin1String(UnlockPinKey)) {
        // The pattern becomes ^[0-9]{1,6}$ and is built once, on the first call. An empty code
        // fails because at least one digit is needed.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,%1}$").arg(kUnlockCodeMaxDigits));
        return digits.match(code).hasMatch();
    }
    if (key == QLatin1String(SettingsAccessCodeKey))
        return !code.isEmpty() && !code.contains(QLatin1Char('\n')) && !code.contains(QLatin1Char('\r'));
    return false;
}

QString AccessCodes::keyForName(const QString& name)
{
    if (name == QLatin1String("unlock"))
        return QString::fromLatin1(UnlockPinKey);
    if (name == QLatin1String("settings"))
        return QString::fromLatin1(SettingsAccessCodeKey);
    return QString();
}

// The name is checked before anything is read, so an unknown name consumes no input.
int AccessCodes::provision(const QString& name, QTextStream& in, QTextStream& err)
{
    const QString key = keyForName(name);
    if (key.isEmpty()) {
        err << "Unknown access code \"" << name << "\": use \"unlock\" or \"settings\".\n";
        err.flush();
        return 2;
    }
    QString code;
    {
        // The inner block ends the life of noEcho, so the echo is back before the result messages
        // and on every later return.
        NoEcho noEcho;
        // The prompt appears only when the echo was really switched off; piped input gets none.
        if (noEcho.active()) {
            err << (key == QLatin1String(UnlockPinKey) ? "New unlock code (1 to 6 digits): " : "New settings access code: ");
            err.flush();
        }
        code = in.readLine();
        // The Enter key was not echoed either, so the line break is written here to keep the next
        // message off the prompt's line.
        if (noEcho.active()) {
            err << "\n";
            err.flush();
        }
    }
    // A carriage return left at the end of the line would make isValidCode refuse either kind of
    // code.
    if (code.endsWith(QLatin1Char('\r')))
        code.chop(1);
    // At the end of the input readLine gives an empty text, which is refused here for both keys,
    // so a closed pipe does not overwrite a stored code.
    if (!isValidCode(key, code)) {
        err << (key == QLatin1String(UnlockPinKey) ? "Unlock code not stored: it must be 1 to 6 digits.\n"
                                                   : "Settings access code not stored: it must not be empty.\n");
        err.flush();
        return 1;
    }
    Helper::getInstance()->setSetting(key, code, true);
    // The store refuses to keep a secret in clear when there is no settings key: check that the
    // code reads back before saying it was stored.
    if (storedCode(key) != code.toUtf8()) {
        err << "Access code not stored: the encrypted settings cannot be written (settings key missing?).\n";
        err.flush();
        return 1;
    }
    err << (key == QLatin1String(UnlockPinKey) ? "Unlock code stored.\n" : "Settings access code stored.\n");
    err.flush();
    return 0;
}
