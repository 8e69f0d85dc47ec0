#pragma once
// Finding Qt Quick items by objectName in a test: first among the QObject children, then
// among the visual children, where the rows of views and the items of repeaters and loaders
// live (they have no QObject parent below `root`). And the buttons a window shows, with the
// part of each that is in view, to find controls that cover one another.

#include <QList>
#include <QPair>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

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

// The part of the item that is in view, in scene coordinates: its rectangle cut by every
// clipping item above it (a scrolled area); empty when it or an item above it is hidden.
inline QRectF shownSceneRect(QQuickItem* item)
{
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (!p->isVisible() || p->opacity() <= 0.0)
            return QRectF();
        if (p != item && p->clip())
            shown &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    }
    return shown.isValid() ? shown : QRectF();
}

// Every button below `root` (buttons, icon and action buttons, switches, check boxes, tabs,
// rows that take a tap) with the part of it in view; buttons wholly out of view are left out.
inline QList<QPair<QQuickItem*, QRectF>> shownButtons(QQuickItem* root)
{
    QList<QPair<QQuickItem*, QRectF>> found;
    QList<QQuickItem*> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem* next = pending.takeFirst();
        if (!next->isVisible() || next->opacity() <= 0.0)
            continue;
        if (next->inherits("QQuickAbstractButton")) {
            const QRectF shown = shownSceneRect(next);
            if (!shown.isEmpty())
                found.append({ next, shown });
        }
        pending.append(next->childItems());
    }
    return found;
}

inline QString describeItem(QQuickItem* item)
{
    return QStringLiteral("%1 (%2)").arg(item->objectName(), QString::fromLatin1(item->metaObject()->className()));
}

// Pairs of buttons below `root` that cover one another in view (a button inside another, such
// as a row's delete icon, is not covered by its row), described for a failure message.
inline QStringList coveredButtons(QQuickItem* root)
{
    const QList<QPair<QQuickItem*, QRectF>> buttons = shownButtons(root);
    QStringList covered;
    for (int i = 0; i < buttons.size(); ++i) {
        for (int j = i + 1; j < buttons.size(); ++j) {
            QQuickItem* a = buttons.at(i).first;
            QQuickItem* b = buttons.at(j).first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRectF ra = buttons.at(i).second;
            const QRectF rb = buttons.at(j).second;
            if (ra.intersects(rb)) {
                covered << QStringLiteral("%1 at %2,%3 and %4 at %5,%6")
                               .arg(describeItem(a)).arg(ra.x()).arg(ra.y())
                               .arg(describeItem(b)).arg(rb.x()).arg(rb.y());
            }
        }
    }
    return covered;
}

} // namespace VelkorTest
