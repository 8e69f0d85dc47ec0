/*
 * Turns the text of an end-to-end script into steps whose word counts and number ranges are
 * already checked. load reads the file and hands its text to parse, which drops blank and comment
 * lines and gives each remaining line, split into words, to parseLine. Failures travel inside the
 * steps: a bad line or an unreadable file yields a step with its error set, and parsing goes on
 * with the next line.
 */
#include "EndToEndScript.h"

#include <QFile>
#include <QRegularExpression>

namespace {
// Longer steps than a day are a typing error, not a plan.
constexpr int kEndToEndMaxSeconds = 24 * 3600;

// The value is written only on success, so a refused word leaves the caller's field as it was. The
// plus sign is tested separately because toUInt accepts one.
bool endToEndDecimal(const QString& word, int max, int* value)
{
    bool ok = false;
    const uint number = word.toUInt(&ok, 10);
    if (!ok || word.startsWith(QLatin1Char('+')) || number > uint(max))
        return false;
    *value = int(number);
    return true;
}

bool endToEndSerial(const QString& word, quint64* value)
{
    // At most 16 digits keep the number within 64 bits, and the pattern refuses the "0x" prefix
    // that toULongLong accepts in base 16.
    static const QRegularExpression hexWord(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    if (!hexWord.match(word).hasMatch())
        return false;
    bool ok = false;
    *value = word.toULongLong(&ok, 16);
    return ok && *value != 0;
}
} // namespace

QList<EndToEndStep> EndToEndScript::parse(const QString& text)
{
    QList<EndToEndStep> steps;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // parseLine takes the first word without a check; the trimmed line is not empty here, so
        // there is one.
        steps.append(parseLine(line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)));
    }
    return steps;
}

QList<EndToEndStep> EndToEndScript::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        EndToEndStep step;
        step.name = QStringLiteral("script");
        step.error = QStringLiteral("cannot read ") + path;
        return { step };
    }
    return parse(QString::fromUtf8(file.readAll()));
}

EndToEndStep EndToEndScript::parseLine(const QStringList& words)
{
    EndToEndStep step;
    step.name = words.first();
    const QStringList args = words.mid(1);
    const auto fail = [&step](const QString& reason) {
        step.error = reason;
        return step;
    };
    const auto usage = [&](const QString& form) { return fail(QStringLiteral("usage: ") + step.name + " " + form); };
    // The time limit is the last number of every step but "kit" and "process".
    const auto seconds = [&](const QString& word) {
        return endToEndDecimal(word, kEndToEndMaxSeconds, &step.seconds) && step.seconds > 0;
    };

    if (step.name == QLatin1String("wait-units")) {
        if (args.size() != 2 || !endToEndDecimal(args[0], 64, &step.count) || step.count == 0 || !seconds(args[1]))
            return usage(QStringLiteral("N SECONDS"));
    } else if (step.name == QLatin1String("kit")) {
        quint64 hip = 0;
        quint64 backpack = 0;
        // Words are split at blanks, so a name with a space in it gives four arguments and the
        // line is refused.
        if (args.size() != 3 || !endToEndSerial(args[1], &hip) || !endToEndSerial(args[2], &backpack) || hip == backpack)
            return usage(QStringLiteral("NAME HIPSERIAL BACKPACKSERIAL"));
        step.text = args[0];
        step.serials = { hip, backpack };
        // Kits are made within the run's own time.
        step.seconds = 60;
    } else if (step.name == QLatin1String("record")) {
        if (args.size() != 2 || !seconds(args[0]) || !endToEndDecimal(args[1], 1000, &step.count) || step.count == 0)
            return usage(QStringLiteral("SECONDS FREQUENCY"));
    } else if (step.name == QLatin1String("process")) {
        // "process 60" leaves the count at 0, the default processor, while an explicit "process 60
        // 0" is refused.
        if (args.isEmpty() || args.size() > 2 || !seconds(args[0])
            || (args.size() == 2 && (!endToEndDecimal(args[1], 0xFFFF, &step.count) || step.count == 0)))
            return usage(QStringLiteral("SECONDS [PROCESSOR]"));
    } else if (step.name == QLatin1String("upload") || step.name == QLatin1String("export")
               || step.name == QLatin1String("sync") || step.name == QLatin1String("firmware-update")) {
        if (args.size() != 1 || !seconds(args[0]))
            return usage(QStringLiteral("SECONDS"));
    } else {
        return fail(QStringLiteral("unknown step"));
    }
    return step;
}
