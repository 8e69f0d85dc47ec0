/*
 * Fills a listing entry once, formatting the date text up front (empty for an invalid date), and
 * defines the order used for sorting.
 */
#include "QWebdavItem.h"

#include "QNaturalSort.h"

QWebdavItem::QWebdavItem(const QString& path, const QString& name, const QString& ext, bool dirOrFile,
                         const QDateTime& lastModified, quint64 size)
    : m_dirOrFile(dirOrFile)
    , m_path(path)
    , m_name(name)
    , m_ext(ext)
    , m_lastModified(lastModified)
    , m_lastModifiedStr(lastModified.isValid() ? lastModified.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString())
    , m_size(size)
{
}

bool QWebdavItem::operator<(const QWebdavItem& other) const
{
    // Here exactly one is a folder, so folder "z" comes before file "a".
    if (m_dirOrFile != other.m_dirOrFile)
        return m_dirOrFile;
    return QNaturalSort::naturalCompare(m_name.toLower(), other.m_name.toLower(), Qt::CaseInsensitive) < 0;
}
