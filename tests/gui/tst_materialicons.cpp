// Every icon name that a QML file of qml/ uses must resolve to a compiled-in icon, and every
// icon file must be compiled in and be a valid SVG.

#include "Gui/MaterialModule.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtTest/QtTest>

namespace {

// Alternatives for the group part of an icon name, inserted into the pattern of iconUses. A
// literal whose group is not listed is ignored, not reported, so icons of a new folder go
// unchecked until its name is added here.
const QString iconGroups = QStringLiteral(
    "account|action|alert|av|content|device|editor|file|hardware|brixo|image|maps|navigation|notification|sensor");

// Lists the sources on disk, not the compiled-in copies. The directory iterator promises no order,
// so sorting keeps the failure report the same from run to run.
QStringList qmlSources()
{
    QStringList files;
    QDirIterator it(VelkorTest::TestEnvironment::sourcePath(QStringLiteral("qml")),
                    {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// One icon literal found in a source text; the name has neither the resource path nor the ".svg"
// ending.
struct IconUse
{
    QString name;
    bool prefix; // the literal is followed by "+": only the start of a name ("device/battery" + level)
};

} // namespace

class TestMaterialIcons : public QObject
{
    Q_OBJECT

public:
    // Icon names in a QML or JavaScript text: quoted "group/name" literals.
    static QList<IconUse> iconUses(const QString& text)
    {
        // Group 1 is the opening quote, and \1 demands the same one at the end. Group 2 is the
        // name and group 3 an optional "+" behind it. The quote must directly precede the group,
        // so a longer path that merely contains a group name does not match. For "device/battery"
        // + level, group 2 is device/battery and group 3 is not empty, which makes it a prefix.
        static const QRegularExpression literal(
            QStringLiteral("([\"'])((?:%1)/[a-z0-9_]+)\\1(\\s*\\+)?").arg(iconGroups));
        QList<IconUse> uses;
        auto it = literal.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            uses.append({m.captured(2), !m.captured(3).isEmpty()});
        }
        return uses;
    }

private slots:
    // Runs once before the other tests, which look up icons below ":/icons" and need the module's
    // resources registered by then.
    void initTestCase() { MaterialModule::initResources(); }

    void collector_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("prefixes");
        QTest::newRow("property") << "iconName: \"action/settings\"" << QStringList{"action/settings"} << QStringList{};
        QTest::newRow("single quotes and ternary")
            << "name: online ? 'file/cloud_queue' : 'file/cloud_off'"
            << QStringList{"file/cloud_queue", "file/cloud_off"} << QStringList{};
        // Only the first literal is collected: "_charging" has no group and slash, so the pattern
        // passes over it.
        QTest::newRow("composed name") << "return \"device/battery\" + (charging ? \"_charging\" : \"\")"
                                       << QStringList{} << QStringList{"device/battery"};
        // "images/" is not the group "image", because a slash must follow the group name at once.
        // The second path starts with "qrc:", so no group follows its quote.
        QTest::newRow("image paths are no icons") << "source: \"images/icon_bed_leaving.svg\"; s: \"qrc:/qml/images/CalibInit.png\""
                                                  << QStringList{} << QStringList{};
        QTest::newRow("unknown group") << "text: \"Kits/Export\"" << QStringList{} << QStringList{};
    }

    // Sorts the uses into full names and prefixes, keeping their order in the text, and compares
    // both lists so that a name landing in the wrong one fails too.
    void collector()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, prefixes);
        QStringList gotNames, gotPrefixes;
        for (const IconUse& use : iconUses(text))
            (use.prefix ? gotPrefixes : gotNames) << use.name;
        QCOMPARE(gotNames, names);
        QCOMPARE(gotPrefixes, prefixes);
    }

    void everyUsedIconResolves()
    {
        // Paths relative to ":/icons/" with their ending, such as "action/settings.svg". They
        // serve the prefix search; full names are looked up directly.
        QStringList compiledIn;
        QDirIterator all(QStringLiteral(":/icons"), {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
        while (all.hasNext())
            compiledIn << all.next().mid(QStringLiteral(":/icons/").size());

        // Misses are gathered and not checked one by one, so a single run names every unresolved
        // icon with its file.
        QStringList missing;
        // Guards against an empty pass: with a wrong source path or a pattern that matches
        // nothing, no icon would be missing either.
        int uses = 0;
        for (const QString& path : qmlSources()) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            // The text is searched as a whole, without parsing, so a quoted icon name inside a
            // comment counts as a use as well.
            for (const IconUse& use : iconUses(QString::fromUtf8(file.readAll()))) {
                ++uses;
                // For a prefix one icon that starts with it is enough. This cannot prove that
                // every name composed at run time exists, only that the start is not mistyped.
                const bool found = use.prefix
                    ? std::any_of(compiledIn.cbegin(), compiledIn.cend(),
                                  [&](const QString& icon) { return icon.startsWith(use.name); })
                    : QFile::exists(QStringLiteral(":/icons/") + use.name + QStringLiteral(".svg"));
                if (!found)
                    missing << QFileInfo(path).fileName() + QStringLiteral(": ") + use.name;
            }
        }
        QVERIFY2(uses > 0, "no icon names found below qml/");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        // The Icon component resolves names to the same resources.
        QCOMPARE(MaterialModule::iconUrl(QStringLiteral("action/settings")),
                 QStringLiteral("qrc:/icons/action/settings.svg"));
    }

    // The opposite direction of everyUsedIconResolves: it starts from the files on disk, whether
    // used or not. It stops at the first bad file.
    void everyIconFileIsCompiledInAndValid()
    {
        const QString root = VelkorTest::TestEnvironment::sourcePath(QStringLiteral("qml/icons"));
        QDirIterator it(root, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            // The extra 1 removes the slash after the root, leaving "group/name.svg", the same
            // path that the resource has below ":/icons/".
            const QString relative = it.next().mid(root.size() + 1);
            ++count;
            const QString resource = QStringLiteral(":/icons/") + relative;
            QVERIFY2(QFile::exists(resource), qPrintable(relative + " is not in MaterialModule.qrc (run scripts/material-qrc.sh)"));
            // Loads the compiled-in copy, not the file on disk, since that is what the program
            // shows. All icons must share the 24 by 24 view box, or they would appear at different
            // scales in the same space.
            QSvgRenderer renderer(resource);
            QVERIFY2(renderer.isValid(), qPrintable(relative));
            QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
        }
        QVERIFY(count > 0);
        // The iterator above sees only "*.svg", so the licence text that must stay beside the
        // icons needs its own check.
        QVERIFY(QFile::exists(root + QStringLiteral("/LICENSE-material-design-icons")));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMaterialIcons)
#include "tst_materialicons.moc"
