// Every asset a QML or JavaScript file of qml/ names by a literal path (images, meshes, clips,
// fonts, translations) must be compiled into the program's resources, where the screens will
// look for it: qrc paths as written, relative paths from the naming file's own resource folder.

#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest/QtTest>

namespace {

// Scans QML and JavaScript sources for string literals that look like asset paths and checks that
// each one exists in the compiled-in Qt resources. The scanner returns the literals with their
// line numbers, the resolver turns each one into a ":/..." path using the naming file's own
// location, and QFile then looks that path up. Table-driven tests pin the scanner and the resolver
// on fixed strings. The two tests that read the source tree also need the resources, so these are
// registered before any test runs.
struct AssetLiteral
{
    QString text;
    int line;
};

// Only the end is anchored, so any folder prefix is accepted. The file name needs a character
// other than a dot or slash before its extension: "images/a.png" matches, while ".png" and "png"
// do not.
const QRegularExpression& assetSuffix()
{
    static const QRegularExpression suffix(
        QStringLiteral("[^/.][^/]*\\.(obj|png|svg|jpg|jpeg|gif|ico|qm|ttf|otf|wav|mp3|mp4|avi|json|txt)$"),
        QRegularExpression::CaseInsensitiveOption);
    return suffix;
}

// The string literals of a QML or JavaScript text that name an asset, outside comments. A literal
// joined to other text with "+" is only part of a path and is left out, as are remote and
// generated URLs.
QList<AssetLiteral> assetLiterals(const QString& text)
{
    QList<AssetLiteral> found;
    int line = 1;
    QChar previous; // last character before the literal that is not white space
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            ++line;
        if (c == QLatin1Char('/') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('/')) {
            while (i < text.size() && text.at(i) != QLatin1Char('\n'))
                ++i;
            // Steps back so that the loop's own increment lands on the newline, which is then
            // counted.
            --i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('*')) {
            const int end = text.indexOf(QStringLiteral("*/"), i + 2);
            const int stop = end < 0 ? text.size() : end + 2;
            // The jump below skips these newlines, so they are counted here to keep later line
            // numbers right.
            line += text.mid(i, stop - i).count(QLatin1Char('\n'));
            i = stop - 1;
            continue;
        }
        if (c != QLatin1Char('"') && c != QLatin1Char('\'')) {
            // White space and comments leave this untouched, so a literal on the line after a
            // trailing "+" still counts as joined.
            if (!c.isSpace())
                previous = c;
            continue;
        }
        const int startLine = line;
        QString value;
        int j = i + 1;
        // Consuming the whole literal here keeps the "//" of a URL from being taken for a comment.
        // A backslash is dropped and the character after it kept as it is, so an escaped quote
        // does not end the literal.
        for (; j < text.size() && text.at(j) != c && text.at(j) != QLatin1Char('\n'); ++j) {
            if (text.at(j) == QLatin1Char('\\') && j + 1 < text.size())
                ++j;
            value.append(text.at(j));
        }
        int k = j + 1;
        while (k < text.size() && text.at(k).isSpace() && text.at(k) != QLatin1Char('\n'))
            ++k;
        // In "icons/" + n + "x.svg" the first literal is caught by the "+" after it and the last
        // by the "+" before it.
        const bool joined = previous == QLatin1Char('+') || (k < text.size() && text.at(k) == QLatin1Char('+'));
        const bool remote = value.contains(QStringLiteral("://")) && !value.startsWith(QStringLiteral("qrc:"));
        if (!joined && !remote && !value.startsWith(QStringLiteral("image:")) && !value.startsWith(QStringLiteral("data:"))
            && assetSuffix().match(value).hasMatch())
            found.append({value, startLine});
        previous = c;
        // Resumes after the closing quote, which would otherwise open a new literal.
        i = j;
    }
    return found;
}

// The resource path a literal of the file with the resource path `fileResource` names; empty
// when it leaves the resource root.
QString resourceFor(const QString& fileResource, const QString& literal)
{
    QString path;
    if (literal.startsWith(QStringLiteral("qrc:")))
        path = literal.mid(4);
    else if (literal.startsWith(QStringLiteral(":/")))
        path = literal.mid(1);
    else if (literal.startsWith(QLatin1Char('/')))
        path = literal;
    else
        path = QStringLiteral("/") + QFileInfo(fileResource).path() + QLatin1Char('/') + literal;
    while (path.startsWith(QStringLiteral("//")))
        path.remove(0, 1);
    // From "qml/a.qml", "../../x.png" becomes "/qml/../../x.png". Cleaning leaves a leading "/..",
    // which marks a path above the root.
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1Char('/')) || clean.startsWith(QStringLiteral("/..")))
        return QString();
    return QLatin1Char(':') + clean;
}

} // namespace

class TestQmlAssets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The resources of the screens, as the program registers them at start.
        Q_INIT_RESOURCE(GuiScreens);
        Q_INIT_RESOURCE(GuiScreensM60plots);
        Q_INIT_RESOURCE(MaterialModule);
    }

    void collector_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("literals");
        QTest::newRow("mesh and image") << "source: \"qrc:/qml/3dModels/Rivedore.obj\"\nImage { source: 'images/a.png' }"
                                        << QStringList{"qrc:/qml/3dModels/Rivedore.obj", "images/a.png"};
        QTest::newRow("comments are skipped")
            << "// source: \"gone.png\"\n/* \"also.svg\" */ x: \"kept.svg\"" << QStringList{"kept.svg"};
        QTest::newRow("a url inside a string is no comment") << "s: \"qrc://qml/x.png\"" << QStringList{"qrc://qml/x.png"};
        // "/x.svg" would pass the suffix pattern, so this row depends on the check for "+".
        QTest::newRow("joined parts are left out")
            << "a: \"splash_\" + code + \".png\"; b: base + \"/x.svg\"; c: \"icons/\" + n + \"x.svg\""
            << QStringList{};
        QTest::newRow("remote and generated urls") << "a: \"https://host/x.png\"; b: \"image://provider/y.png\""
                                                    << QStringList{};
        QTest::newRow("qml files and plain words") << "a: \"VideoPlotter.qml\"; b: \"Screens/Plotters/\"; c: \"png\""
                                                    << QStringList{};
        QTest::newRow("escaped quote") << "a: \"it\\\"s.png\"" << QStringList{"it\"s.png"};
    }

    void collector()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, literals);
        QStringList got;
        for (const AssetLiteral& l : assetLiterals(text))
            got << l.text;
        QCOMPARE(got, literals);
    }

    void resolution_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("resource");
        QTest::newRow("qrc path") << "qml/Components/3D/Rivedore.qml" << "qrc:/qml/3dModels/Rivedore.obj"
                                  << ":/qml/3dModels/Rivedore.obj";
        QTest::newRow("qrc with three slashes") << "qml/a.qml" << "qrc:///qml/b.png" << ":/qml/b.png";
        QTest::newRow("resource path") << "qml/a.qml" << ":/qml/b.png" << ":/qml/b.png";
        QTest::newRow("relative") << "qml/Screens/BRIXO/main.qml" << "images/x.png" << ":/qml/Screens/BRIXO/images/x.png";
        QTest::newRow("parent folder") << "qml/Screens/Plotters/A.qml" << "../../3dModels/Foot.obj"
                                       << ":/qml/3dModels/Foot.obj";
        QTest::newRow("above the root") << "qml/a.qml" << "../../x.png" << "";
    }

    void resolution()
    {
        QFETCH(QString, file);
        QFETCH(QString, literal);
        QFETCH(QString, resource);
        QCOMPARE(resourceFor(file, literal), resource);
    }

    void everyNamedAssetIsCompiledIn()
    {
        const QString root = QStringLiteral(VELKOR_SOURCE_DIR);
        QDirIterator it(VelkorTest::TestEnvironment::sourcePath(QStringLiteral("qml")),
                        {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList missing;
        // Guards against an empty pass: with no literals found, nothing could be missing either.
        int named = 0;
        while (it.hasNext()) {
            // The path relative to the source root starts with "qml/", which is the form the
            // resolver expects for relative literals.
            const QString path = it.next();
            // Screens are compiled in under their path in the source tree ("qml/...").
            const QString fileResource = QDir(root).relativeFilePath(path);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            for (const AssetLiteral& l : assetLiterals(QString::fromUtf8(file.readAll()))) {
                ++named;
                const QString resource = resourceFor(fileResource, l.text);
                // Misses are collected rather than failing at once, so one run lists them all. An
                // empty pair of parentheses in the message means that the literal left the
                // resource root.
                if (resource.isEmpty() || !QFile::exists(resource))
                    missing << QStringLiteral("%1:%2: \"%3\" (%4)").arg(fileResource).arg(l.line).arg(l.text, resource);
            }
        }
        QVERIFY2(named > 0, "no asset paths found below qml/");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // The meshes the 3-D views load are those the mesh script writes.
    void meshesComeFromTheScript()
    {
        const QDir models(VelkorTest::TestEnvironment::sourcePath(QStringLiteral("qml/3dModels")));
        const QStringList meshes = models.entryList({QStringLiteral("*.obj")}, QDir::Files);
        // Without a mesh known to be there, an empty folder would skip the loop and pass.
        QVERIFY(meshes.contains(QStringLiteral("Rivedore.obj")));
        for (const QString& mesh : meshes) {
            QVERIFY2(QFile::exists(QStringLiteral(":/qml/3dModels/") + mesh), qPrintable(mesh));
            QFile file(models.filePath(mesh));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            // Chopping four characters removes ".obj", so Rivedore.obj must begin with "#
            // Rivedore: placeholder mesh".
            QVERIFY2(text.startsWith("# " + mesh.chopped(4).toUtf8() + ": placeholder mesh written by scripts/make-meshes.py"),
                     qPrintable(mesh));
            // The leading newline ties each match to the start of a line, and the space after "v"
            // keeps a normal ("vn") from passing as a vertex.
            QVERIFY2(text.contains("\nv ") && text.contains("\nvn ") && text.contains("\nf "), qPrintable(mesh));
        }
    }
};

VELKOR_TEST_GUILESS_MAIN(TestQmlAssets)
#include "tst_qmlassets.moc"
