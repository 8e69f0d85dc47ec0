// The access codes of the bedside screens: the check against the encrypted stored code, the
// refusal after five failed codes (on a fake clock), a field that checks on every keystroke,
// the provisioning from standard input (in process and through the built program) and the
// start-up warning.

#include "Helper.h"
#include "Security/AccessCodes.h"
#include "Security/SimpleCrypt.h"
#include "VelkorHelper.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include <QFile>
#include <QSettings>
#include <QTextStream>

using VelkorTest::FakeClock;
using VelkorTest::LogCapture;
using VelkorTest::TestEnvironment;

namespace {
const QString kUnlock = QString::fromLatin1(AccessCodes::UnlockPinKey);
const QString kSettings = QString::fromLatin1(AccessCodes::SettingsAccessCodeKey);

// The third argument asks for the encrypted form of the setting. checkThroughHelper reads the
// settings file back to prove that it is used, so tests which store a code here exercise the same
// decryption as a real check.
void storeCode(const QString& key, const QString& code)
{
    Helper::getInstance()->setSetting(key, code, true);
}

// Each keystroke of `text` checked as the settings field does.
bool typeInto(AccessCodes& codes, const QString& key, const QString& text)
{
    // For "abc" the checks are "a", "ab" and "abc". The answer to the last one is returned, so the
    // caller learns whether the complete text was accepted. An empty text makes no check and gives
    // false.
    bool accepted = false;
    for (int n = 1; n <= text.size(); ++n)
        accepted = codes.checkSecret(key, text.left(n));
    return accepted;
}

// Runs the provisioning on streams in memory in place of the standard ones, and hands back its
// exit code together with the text it wrote for the user.
int provision(const QString& name, const QByteArray& input, QString* messages)
{
    // The stream reads through a pointer to this buffer, so it needs a copy that is not const and
    // that lives as long as the stream.
    QByteArray inBytes = input;
    QTextStream in(&inBytes, QIODevice::ReadOnly);
    QString errText;
    QTextStream err(&errText);
    const int code = AccessCodes::provision(name, in, err);
    err.flush();
    *messages = errText;
    return code;
}
} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. As the class is defined in a .cpp file, its moc
// output has to be included at the end.
class TestAccessCodes : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each row of a table, so a code
    // stored by one row cannot make the next one pass.
    void init() { TestEnvironment::clearSettings(); }

    void check_data();
    void check();
    void checkThroughHelper();
    void lockoutAfterFiveFailures();
    void keystrokesCountAsOneCode_data();
    void keystrokesCountAsOneCode();
    void successStartsAFreshCount();
    void provisionFromInput_data();
    void provisionFromInput();
    void refusedCodeKeepsTheStoredOne();
    void provisionThroughTheProgram();
    void warningWhenMissing();
};

void TestAccessCodes::check_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accepted");

    // The wrong entries are near misses on purpose: one digit changed, one missing, one too many.
    // A comparison that looked at a common beginning would let the last two through.
    QTest::newRow("unlock: right code") << kUnlock << "2468" << "2468" << true;
    QTest::newRow("unlock: wrong code") << kUnlock << "2468" << "2469" << false;
    QTest::newRow("unlock: empty entry") << kUnlock << "2468" << "" << false;
    QTest::newRow("unlock: beginning of the code") << kUnlock << "2468" << "246" << false;
    QTest::newRow("unlock: code plus a digit") << kUnlock << "2468" << "24680" << false;
    // An empty entry equals a missing code if both are simply compared as text. Without a stored
    // code nothing may be accepted, not even nothing.
    QTest::newRow("unlock: nothing stored") << kUnlock << "" << "" << false;
    QTest::newRow("unlock: nothing stored, digits entered") << kUnlock << "" << "0000" << false;
    // The umlauts take more than one byte in UTF-8, so this row fails if the code is encrypted and
    // compared in different encodings.
    QTest::newRow("settings: right code") << kSettings << "Wärd 7 öpen" << "Wärd 7 öpen" << true;
    QTest::newRow("settings: other case") << kSettings << "ward7" << "Ward7" << false;
    // Only the two access codes may be probed: other secrets are no oracle.
    QTest::newRow("device password is no access code") << "Hospital/DevicePassword" << "2468" << "2468" << false;
    // The entry equals the stored text here, so the refusal can come only from the key.
    QTest::newRow("plain setting is no access code") << "Hospital/RoomNumber" << "2468" << "2468" << false;
}

void TestAccessCodes::check()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, entered);
    QFETCH(bool, accepted);

    // An empty column leaves the key unset instead of storing an encrypted empty text.
    if (!stored.isEmpty())
        storeCode(key, stored);
    AccessCodes codes;
    QCOMPARE(codes.checkSecret(key, entered), accepted);
}

void TestAccessCodes::checkThroughHelper()
{
    storeCode(kUnlock, "1357");
    // Kept encrypted: the settings file never holds the code in clear.
    QFile ini(TestEnvironment::instance()->settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    // The name of the key stays readable. Finding it proves that the entry has reached the file;
    // otherwise the search for the code below would also succeed on an empty file.
    QVERIFY(content.contains("UnlockPin"));
    QVERIFY(!content.contains("1357"));

    QVERIFY(VelkorHelper::getInstance()->checkSecret(kUnlock, "1357"));
    // No settings code is stored at this point, and the unlock code must not stand in for it.
    QVERIFY(!VelkorHelper::getInstance()->checkSecret(kSettings, "1357"));
}

void TestAccessCodes::lockoutAfterFiveFailures()
{
    // Time moves for the checks when the test advances it, which allows exact comparisons of the
    // remaining refusal.
    FakeClock clock;
    storeCode(kUnlock, "1357");
    storeCode(kSettings, "open");
    AccessCodes codes;
    LogCapture log;

    // None of these is the beginning of another. Entries that grow out of each other would count
    // as one code being typed, and the fifth failure would not be reached.
    const QStringList wrong { "1", "22", "333", "4444", "55555" };
    for (int i = 0; i < 4; ++i)
        QVERIFY(!codes.checkSecret(kUnlock, wrong.at(i)));
    // Four failures have no effect yet; the fifth starts the refusal at its full length.
    QCOMPARE(codes.lockoutRemainingMs(), qint64(0));
    QVERIFY(!codes.checkSecret(kUnlock, wrong.at(4)));
    QCOMPARE(codes.lockoutRemainingMs(), AccessCodes::kLockoutMs);
    QVERIFY(log.contains("5 wrong access codes"));
    QVERIFY(!log.contains("1357"));

    // Every check is refused meanwhile, the right codes of both keys too.
    QVERIFY(!codes.checkSecret(kUnlock, "1357"));
    // The failures all came in on the unlock key, so this shows that both keys share one refusal.
    QVERIFY(!codes.checkSecret(kSettings, "open"));
    // Checks made during the refusal must not prolong it: after two refused checks and kLockoutMs
    // - 1000, exactly 1000 ms are left.
    clock.advanceMs(AccessCodes::kLockoutMs - 1000);
    QVERIFY(!codes.checkSecret(kUnlock, "1357"));
    QCOMPARE(codes.lockoutRemainingMs(), qint64(1000));

    // The boundary belongs to the open side: once exactly kLockoutMs has passed, the right code is
    // accepted again.
    clock.advanceMs(1000);
    QCOMPARE(codes.lockoutRemainingMs(), qint64(0));
    QVERIFY(codes.checkSecret(kUnlock, "1357"));

    // After the refusal a fresh count: four failures do not refuse again.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!codes.checkSecret(kUnlock, wrong.at(i)));
    QVERIFY(codes.checkSecret(kUnlock, "1357"));
}

void TestAccessCodes::keystrokesCountAsOneCode_data()
{
    QTest::addColumn<QStringList>("entries");
    // True if the entries of the row together reach five failures and start the refusal.
    QTest::addColumn<bool>("refused");

    // Typing a long wrong code key by key is one failure, not one per key.
    QTest::newRow("two long codes typed") << QStringList { "~wrongcode", "~otherwrong" } << false;
    // The same wrong code sent again is the same code.
    QTest::newRow("one code sent ten times")
        << QStringList { "nine", "nine", "nine", "nine", "nine", "nine", "nine", "nine", "nine", "nine" } << false;
    // A deleted digit is no new code, but deleting one and typing another is.
    QTest::newRow("deleting digits") << QStringList { "1234", "123", "12", "1" } << false;
    // Nine entries but five codes, 1230 to 1234. The "123" between them is the deleted digit,
    // which is not counted itself but makes the next digit start a new code.
    QTest::newRow("last digit retyped five times")
        << QStringList { "1230", "123", "1231", "123", "1232", "123", "1233", "123", "1234" } << true;
    QTest::newRow("five different codes") << QStringList { "a", "b", "c", "d", "e" } << true;
}

// Entries starting with "~" are typed key by key; the others are sent whole.
void TestAccessCodes::keystrokesCountAsOneCode()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, refused);

    FakeClock clock;
    // Typing this code sends seven wrong beginnings before the eighth entry matches. If those
    // counted one by one, the fifth would start the refusal and the last check of this test would
    // fail.
    storeCode(kSettings, "secret77");
    AccessCodes codes;
    for (const QString& entry : entries) {
        if (entry.startsWith('~'))
            QVERIFY(!typeInto(codes, kSettings, entry.mid(1)));
        else
            QVERIFY(!codes.checkSecret(kSettings, entry));
    }
    QCOMPARE(codes.lockoutRemainingMs() > 0, refused);
    // The right code typed key by key: accepted unless the checks are refused.
    QCOMPARE(typeInto(codes, kSettings, "secret77"), !refused);
}

void TestAccessCodes::successStartsAFreshCount()
{
    FakeClock clock;
    storeCode(kUnlock, "1357");
    AccessCodes codes;
    for (const char* wrong : { "1", "2", "3", "4" })
        QVERIFY(!codes.checkSecret(kUnlock, wrong));
    QVERIFY(codes.checkSecret(kUnlock, "1357"));
    // Without the reset by the right code, "5" would be the fifth failure in a row of counts and
    // the final check would be refused.
    for (const char* wrong : { "5", "6", "7", "8" })
        QVERIFY(!codes.checkSecret(kUnlock, wrong));
    QVERIFY(codes.checkSecret(kUnlock, "1357"));
}

void TestAccessCodes::provisionFromInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("input");
    // 0 means the code was stored, 1 that the code was refused, 2 that the name is unknown.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stored");

    QTest::newRow("unlock, 4 digits") << "unlock" << QByteArray("2580\n") << 0 << "2580";
    QTest::newRow("unlock, 1 digit, no line end") << "unlock" << QByteArray("7") << 0 << "7";
    // The CR of a Windows line end is not part of the code. Six digits are the longest unlock code
    // accepted; the next row has one more.
    QTest::newRow("unlock, 6 digits, CR LF") << "unlock" << QByteArray("123456\r\n") << 0 << "123456";
    QTest::newRow("unlock, 7 digits") << "unlock" << QByteArray("1234567\n") << 1 << "";
    QTest::newRow("unlock, letter") << "unlock" << QByteArray("12a4\n") << 1 << "";
    QTest::newRow("unlock, blank inside") << "unlock" << QByteArray("12 34\n") << 1 << "";
    QTest::newRow("unlock, empty line") << "unlock" << QByteArray("\n") << 1 << "";
    QTest::newRow("unlock, no input") << "unlock" << QByteArray("") << 1 << "";
    // The first line alone is the code. Blanks and letters are allowed here, while the unlock code
    // takes digits only.
    QTest::newRow("settings, text") << "settings" << QByteArray("Ward 7 open\nsecond line\n") << 0 << "Ward 7 open";
    QTest::newRow("settings, empty") << "settings" << QByteArray("\n") << 1 << "";
    QTest::newRow("unknown name") << "admin" << QByteArray("2580\n") << 2 << "";
}

void TestAccessCodes::provisionFromInput()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, stored);

    QString messages;
    QCOMPARE(provision(name, input, &messages), exitCode);
    QVERIFY(!messages.isEmpty());
    const QString key = AccessCodes::keyForName(name);
    // The stored value can be looked up only if the name belongs to a key.
    if (!key.isEmpty()) {
        // For refused codes the expected text is empty, as init() has cleared the settings and
        // provisioning must not have written anything.
        QCOMPARE(QString::fromUtf8(Helper::getInstance()->getSetting(key, true).toByteArray()), stored);
        AccessCodes codes;
        // Rebuilds the code from the raw input, so "123456\r\n" becomes "123456", and expects it
        // to open the screen exactly when provisioning reported success.
        QCOMPARE(codes.checkSecret(key, QString::fromUtf8(input).section('\n', 0, 0).remove('\r')), exitCode == 0);
    }
    // The code itself is never echoed in the messages.
    const QString entered = QString::fromUtf8(input).section('\n', 0, 0).remove('\r');
    // A single character such as "7" could turn up in a message by chance, so this check needs at
    // least two.
    if (entered.size() > 1)
        QVERIFY2(!messages.contains(entered), qPrintable(messages));
}

void TestAccessCodes::refusedCodeKeepsTheStoredOne()
{
    QString messages;
    QCOMPARE(provision("unlock", "2580\n", &messages), 0);
    // Eight digits are too many for an unlock code. The refusal has to come before the store is
    // touched, or the working code would be lost.
    QCOMPARE(provision("unlock", "25800000\n", &messages), 1);
    AccessCodes codes;
    QVERIFY(codes.checkSecret(kUnlock, "2580"));
}

void TestAccessCodes::provisionThroughTheProgram()
{
    // The program gets a home folder of its own, apart from the settings that this test process
    // uses.
    VelkorTest::VelkorProcess program(TestEnvironment::instance()->makeTempDir("program"));
    const VelkorTest::VelkorRun stored = program.run({ "--set-access-code", "unlock" }, 60000, "9753\n");
    QVERIFY2(stored.finished, qPrintable(stored.standardError));
    QCOMPARE(stored.exitStatus, QProcess::NormalExit);
    QVERIFY2(stored.exitCode == 0, qPrintable(stored.standardError));
    QVERIFY(!stored.standardError.contains("9753"));

    // Covers the second spelling of the option, with "=" instead of a separate argument.
    const VelkorTest::VelkorRun settings = program.run({ "--set-access-code=settings" }, 60000, "nurse station\n");
    QVERIFY2(settings.finished && settings.exitCode == 0, qPrintable(settings.standardError));

    const VelkorTest::VelkorRun refused = program.run({ "--set-access-code", "unlock" }, 60000, "12345678\n");
    QVERIFY(refused.finished);
    QCOMPARE(refused.exitCode, 1);
    const VelkorTest::VelkorRun unknown = program.run({ "--set-access-code", "admin" }, 60000, "1\n");
    QVERIFY(unknown.finished);
    QCOMPARE(unknown.exitCode, 2);

    // The program's store holds both codes encrypted under its own key file; the refused code
    // left the first one in place.
    QFile keyFile(program.home() + "/.config/Velkor/settings.key");
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    bool ok = false;
    // The key file holds the 64-bit key as hexadecimal text; trimming drops a line end. The flag
    // is needed because a failed conversion gives 0, which would pass for a key.
    const quint64 key = QString::fromLatin1(keyFile.readAll()).trimmed().toULongLong(&ok, 16);
    QVERIFY(ok);
    QSettings ini(program.settingsFile(), QSettings::IniFormat);
    SimpleCrypt crypt(key);
    // Decrypts with the program's own key, without going through Helper, so the test does not
    // depend on the key of this process.
    QCOMPARE(crypt.decryptToByteArray(ini.value(kUnlock).toByteArray()), QByteArray("9753"));
    QCOMPARE(crypt.decryptToByteArray(ini.value(kSettings).toByteArray()), QByteArray("nurse station"));
    // Reads the bytes of the file as they are, so that a code in clear would be found under
    // whatever key it was written.
    QFile raw(program.settingsFile());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    QVERIFY(!content.contains("9753"));
    QVERIFY(!content.contains("nurse station"));
}

void TestAccessCodes::warningWhenMissing()
{
    {
        // Each capture lives in its own block. Messages of this first call would otherwise still
        // be present when the next check looks for their absence.
        LogCapture log;
        // The result is the number of missing codes: 2 here, then 1 and 0 as the codes are stored.
        QCOMPARE(AccessCodes::warnWhenMissing(), 2);
        QVERIFY(log.contains("No unlock code is stored: only a nurse at the bed unlocks the screen."));
        QVERIFY(log.contains("No settings access code is stored: the settings do not open."));
    }
    storeCode(kUnlock, "1");
    {
        LogCapture log;
        QCOMPARE(AccessCodes::warnWhenMissing(), 1);
        QVERIFY(!log.contains("No unlock code"));
    }
    storeCode(kSettings, "x");
    LogCapture log;
    QCOMPARE(AccessCodes::warnWhenMissing(), 0);
    QVERIFY(!log.contains("access code is stored"));
}

VELKOR_TEST_GUILESS_MAIN(TestAccessCodes)
#include "tst_accesscodes.moc"
