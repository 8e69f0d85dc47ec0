#pragma once
// The script of an end-to-end run ("VELKOR_E2E_SCRIPT"): one step per line, words separated by
// blanks, blank lines and lines starting with "#" ignored. Numbers are decimal, unit serials
// and processor-independent ids hexadecimal without "0x". A line that does not parse becomes a
// step carrying the reason, so the run reports it as failed when it gets there.

#include <QList>
#include <QString>
#include <QStringList>

struct EndToEndStep
{
    QString name;          // "wait-units", "kit", "record", "upload", "process", "export", "sync",
                           // "firmware-update"
    int seconds = 0;       // the step's time limit
    int count = 0;         // wait-units: units; record: frequency; process: processor id (0: default)
    QString text;          // kit: its name
    QList<quint64> serials; // kit: hip and backpack unit
    QString error;         // set when the line does not parse; the step then fails with it
};

class EndToEndScript
{
public:
    // The steps of the script text, in order.
    static QList<EndToEndStep> parse(const QString& text);
    // The steps of the file; one failed step when it cannot be read.
    static QList<EndToEndStep> load(const QString& path);

private:
    static EndToEndStep parseLine(const QStringList& words);
};
