#pragma once
// Finding Qt Quick items by objectName in a test: first among the QObject children, then
// among the visual children, where the rows of views and the items of repeaters and loaders
// live (they have no QObject parent below `root`).

#include <QList>
#include <QQuickItem>
#include <QString>

namespace VelkorTest {

// `root` and, when it has one, its "contentItem" (a window's or a popup's) are searched.
inline QQuickItem* findQuickItem(QObject* root, const QString& objectName)
{
    if (!root)
        return nullptr;
    if (auto* found = root->findChild<QQuickItem*>(objectName))
        return found;
    QList<QQuickItem*> pending;
    if (auto* item = qobject_cast<QQuickItem*>(root))
        pending.append(item);
    if (auto* content = root->property("contentItem").value<QQuickItem*>())
        pending.append(content);
    while (!pending.isEmpty()) {
        QQuickItem* next = pending.takeFirst();
        if (next->objectName() == objectName)
            return next;
        pending.append(next->childItems());
    }
    return nullptr;
}

} // namespace VelkorTest
