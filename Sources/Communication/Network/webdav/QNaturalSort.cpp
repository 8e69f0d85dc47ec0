/*
 * Compares two names by walking both with an index of their own, weighing digit runs as whole
 * numbers and other characters one by one in locale order. The first difference decides; if the
 * walk finds none, a plain comparison of the full strings does.
 */
#include "QNaturalSort.h"

namespace {
QChar at(const QString& s, int i)
{
    // Past the end comes a null character, neither space nor digit, so the skipping loops stop
    // there without a bounds check of their own.
    return i < s.size() ? s.at(i) : QChar();
}
} // namespace

int QNaturalSort::naturalCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs)
{
    for (int l1 = 0, l2 = 0; l1 <= s1.size() && l2 <= s2.size();) {
        QChar c1 = at(s1, l1);
        QChar c2 = at(s2, l2);
        while (c1.isSpace())
            c1 = at(s1, ++l1);
        while (c2.isSpace())
            c2 = at(s2, ++l2);

        if (c1.isDigit() && c2.isDigit()) {
            // Leading zeros must go first, since the length of the remaining run decides which
            // number is greater.
            while (c1.digitValue() == 0)
                c1 = at(s1, ++l1);
            while (c2.digitValue() == 0)
                c2 = at(s2, ++l2);
            const int lz1 = l1;
            const int lz2 = l2;
            // The longer number is greater; of two equally long ones the first differing digit decides.
            int difference = 0;
            while (l1 <= s1.size() && l2 <= s2.size()) {
                const bool d1 = c1.isDigit();
                const bool d2 = c2.isDigit();
                if (!d1 && !d2)
                    break;
                // For "file2" and "file10", '2' against '1' sets difference to 1, but then the
                // first run ends while the second still has '0', so the result is -1.
                if (!d1)
                    return -1;
                if (!d2)
                    return 1;
                if (difference == 0) {
                    if (c1.unicode() < c2.unicode())
                        difference = -1;
                    else if (c1.unicode() > c2.unicode())
                        difference = 1;
                }
                c1 = at(s1, ++l1);
                c2 = at(s2, ++l2);
            }
            if (difference != 0)
                return difference;
            // Equal numbers: the walk resumes at the first digit after the leading zeros.
            l1 = lz1;
            l2 = lz2;
            c1 = at(s1, l1);
            c2 = at(s2, l2);
        }

        if (cs == Qt::CaseInsensitive) {
            c1 = c1.toLower();
            c2 = c2.toLower();
        }
        const int r = QString::localeAwareCompare(QString(c1), QString(c2));
        if (r < 0)
            return -1;
        if (r > 0)
            return 1;
        ++l1;
        ++l2;
        if (l1 > s1.size() || l2 > s2.size())
            break;
    }
    // Only the sign counts here. "a b" and "ab" tie in the walk, and the space then puts "a b"
    // first.
    return QString::compare(s1, s2, cs);
}
