#pragma once
// Natural order of names: runs of digits compare as numbers ("file2" before "file10"), white
// space is skipped, and names equal in natural order still get a definite order from the plain
// comparison ("item007" before "item7").

#include <QString>

class QNaturalSort
{
public:
    static int naturalCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs);
};
