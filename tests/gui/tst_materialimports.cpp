// A QML file that imports our Material module must import Qt Quick Controls only with a
// qualifier: otherwise names both export (Label, Button, Dialog, ...) silently resolve to the
// import written last.

#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest/QtTest>

// The rule sits in a static function on plain text, so the table can test it with short samples
// before it is applied to the real files.
class TestMaterialImports : public QObject
{
    Q_OBJECT

public:
    // Unqualified Quick Controls imports of a file that imports Material (empty when it
    // follows the rule or does not import Material).
    static QStringList violations(const QString& text)
    {
        // With the multiline option "^" matches at each line start. Material must directly follow
        // "import", so QtQuick.Controls.Material does not count, while a submodule such as
        // Material.ListItems does. A version number is required for a match.
        static const QRegularExpression material(QStringLiteral("^\\s*import\\s+Material(\\.\\w+)?\\s+[\\d.]+"),
                                                 QRegularExpression::MultilineOption);
        // Group 1 is the module with at most one submodule, group 2 the "as Name" part. "import
        // QtQuick.Controls 2.15 as QQC2" gives QtQuick.Controls and "as QQC2"; without the
        // qualifier group 2 stays empty and the module is reported.
        static const QRegularExpression controls(
            QStringLiteral("^\\s*import\\s+(QtQuick\\.Controls(?:\\.\\w+)?)\\s+[\\d.]+\\s*(as\\s+\\w+)?"),
            QRegularExpression::MultilineOption);
        QStringList found;
        if (!material.match(text).hasMatch())
            return found;
        auto it = controls.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            // Style and implementation modules export no control names.
            const QString module = m.captured(1);
            if (module.endsWith(QLatin1String(".Material")) || module.endsWith(QLatin1String(".impl"))
                || module.endsWith(QLatin1String(".Styles")))
                continue;
            if (m.captured(2).isEmpty())
                found << module;
        }
        return found;
    }

private slots:
    void rule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("qualified") << "import Material 0.3\nimport QtQuick.Controls 2.15 as QQC2\n" << QStringList{};
        QTest::newRow("unqualified controls 2")
            << "import Material 0.3\nimport QtQuick.Controls 2.15\n" << QStringList{"QtQuick.Controls"};
        // A Material submodule brings the rule into force by itself, and the qualifier on that
        // import does not excuse the Controls import.
        QTest::newRow("unqualified controls 1 with list items")
            << "import Material.ListItems 0.1 as ListItem\nimport QtQuick.Controls 1.4\n"
            << QStringList{"QtQuick.Controls"};
        QTest::newRow("style attached properties are fine")
            << "import Material 0.3\nimport QtQuick.Controls.Material 2.15\n" << QStringList{};
        QTest::newRow("no Material import") << "import QtQuick.Controls 2.15\n" << QStringList{};
    }

    void rule()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(violations(text), expected);
    }

    void everyQmlFileFollowsTheRule()
    {
        // Collected over all files so that one failure message lists each offending file with its
        // modules.
        QStringList broken;
        int checked = 0;
        QDirIterator it(VelkorTest::TestEnvironment::sourcePath(QStringLiteral("qml")), {QStringLiteral("*.qml")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QStringList v = violations(QString::fromUtf8(file.readAll()));
            ++checked;
            if (!v.isEmpty())
                broken << path + QStringLiteral(": ") + v.join(QStringLiteral(", "));
        }
        // A wrong path would yield no files and thus no violations, so at least one file must have
        // been read.
        QVERIFY(checked > 0);
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMaterialImports)
#include "tst_materialimports.moc"
