// No page may hide a name of its window. A component of ours (a shared dialog, a unit list, a
// plot item) reads the window's members (dialogIO, snackbar, expertMode, dynamicMargin, ...)
// through its scope, which passes the file it is instantiated in before it reaches the window:
// a function, property or id of that name in the page is found first, and the component then
// calls a page function for the window's dialog. This test reads the screens as the QML engine
// scopes them: for every edition, the members its window declares (its main.qml and the files
// it derives from) and every file the window reaches (by type and by file name); each file that
// instantiates a component of ours may declare none of those names, neither itself, nor through
// the files it derives from, nor as the id of one of its objects.
//
// Left out: the window's own files and its own parts (the dialogs it instantiates itself share
// its names by construction), windows of their own (their pages see them first), and the
// Material library (its components read nothing from their scope).

#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QtTest/QtTest>

#include <algorithm>

namespace {

// What one QML file declares and uses, as far as scoping goes.
struct QmlFileScan
{
    QString rootType;          // type of the root object, with its qualifier ("QQC2.Popup")
    QSet<QString> rootMembers; // properties, aliases, functions and signals of the root object
    QString rootId;            // id of the root object
    QSet<QString> ids;         // ids of the file's objects (not those of inline components)
    QHash<QString, QString> idTypes; // id -> type of its object
    QSet<QString> types;       // unqualified and qualified types of the objects it instantiates
    QStringList qmlNames;      // string literals that name a .qml file (also the tail of a joined one)
    QStringList dirImports;    // import "dir"
    QHash<QString, QStringList> moduleImports; // qualifier ("" when none) -> modules ("Material.ListItems")
    QString error;             // why the scan could not follow the file
};

struct Token
{
    enum Kind { Ident, String, Punct, Other } kind;
    QString text;
    int line;
};

bool isJsKeyword(const QString& word)
{
    static const QSet<QString> words { "if", "else", "for", "while", "do", "try", "catch", "finally", "switch",
                                       "return", "function", "var", "let", "const", "new", "typeof", "in", "of",
                                       "case", "default", "break", "continue", "throw", "delete", "instanceof" };
    return words.contains(word);
}

// Tokens of a QML file: identifiers, string literals (their values), punctuation; comments,
// numbers and regular expression literals are dropped.
QList<Token> tokenize(const QString& text)
{
    QList<Token> tokens;
    int line = 1;
    const int n = text.size();
    auto regexMayStart = [&tokens]() {
        if (tokens.isEmpty())
            return true;
        const Token& t = tokens.last();
        if (t.kind == Token::Punct)
            return !QStringLiteral(")]}").contains(t.text);
        return t.kind == Token::Ident && (t.text == QLatin1String("return") || t.text == QLatin1String("typeof"));
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
            continue;
        }
        if (c.isSpace())
            continue;
        if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('/')) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
            --i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const int end = text.indexOf(QStringLiteral("*/"), i + 2);
            const int stop = end < 0 ? n : end + 2;
            line += text.mid(i, stop - i).count(QLatin1Char('\n'));
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            QString value;
            int j = i + 1;
            for (; j < n && text.at(j) != c; ++j) {
                if (text.at(j) == QLatin1Char('\\') && j + 1 < n)
                    ++j;
                if (text.at(j) == QLatin1Char('\n'))
                    ++line;
                value.append(text.at(j));
            }
            tokens.append({ Token::String, value, line });
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && regexMayStart()) {
            // A regular expression literal: to its closing slash outside a character class.
            bool inClass = false;
            int j = i + 1;
            for (; j < n && text.at(j) != QLatin1Char('\n'); ++j) {
                const QChar r = text.at(j);
                if (r == QLatin1Char('\\')) {
                    ++j;
                } else if (r == QLatin1Char('[')) {
                    inClass = true;
                } else if (r == QLatin1Char(']')) {
                    inClass = false;
                } else if (r == QLatin1Char('/') && !inClass) {
                    break;
                }
            }
            while (j + 1 < n && text.at(j + 1).isLetter())
                ++j;
            tokens.append({ Token::Other, QStringLiteral("regexp"), line });
            i = j;
            continue;
        }
        if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            int j = i;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_') || text.at(j) == QLatin1Char('$')))
                ++j;
            tokens.append({ Token::Ident, text.mid(i, j - i), line });
            i = j - 1;
            continue;
        }
        if (c.isDigit()) {
            int j = i;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('.')))
                ++j;
            tokens.append({ Token::Other, text.mid(i, j - i), line });
            i = j - 1;
            continue;
        }
        tokens.append({ Token::Punct, QString(c), line });
    }
    return tokens;
}

QmlFileScan scanQml(const QString& text)
{
    QmlFileScan scan;
    const QList<Token> t = tokenize(text);
    // Open braces: a QML object (with its type), a group of properties ("anchors {") or a block
    // of JavaScript; inline component bodies are marked, their ids belong to them.
    struct Open
    {
        enum Kind { Object, Group, Script } kind;
        QString type;
        bool inline_;
    };
    QList<Open> open;
    auto insideInline = [&open]() {
        for (const Open& o : open)
            if (o.inline_)
                return true;
        return false;
    };
    auto atRoot = [&open]() { return open.size() == 1 && open.first().kind == Open::Object; };
    bool pendingInline = false;
    for (int i = 0; i < t.size(); ++i) {
        const Token& tok = t.at(i);
        const Token* prev = i > 0 ? &t.at(i - 1) : nullptr;
        const Token* next = i + 1 < t.size() ? &t.at(i + 1) : nullptr;
        if (tok.kind == Token::String) {
            if (tok.text.endsWith(QLatin1String(".qml")))
                scan.qmlNames.append(tok.text);
            continue;
        }
        if (tok.kind == Token::Ident && open.isEmpty() && tok.text == QLatin1String("import") && next) {
            if (next->kind == Token::String) {
                scan.dirImports.append(next->text);
            } else if (next->kind == Token::Ident) {
                QString module = next->text;
                int k = i + 2;
                while (k + 1 < t.size() && t.at(k).text == QLatin1String(".") && t.at(k + 1).kind == Token::Ident) {
                    module += QLatin1Char('.') + t.at(k + 1).text;
                    k += 2;
                }
                while (k < t.size() && t.at(k).kind == Token::Other)
                    ++k; // the version
                QString qualifier;
                if (k + 1 < t.size() && t.at(k).text == QLatin1String("as"))
                    qualifier = t.at(k + 1).text;
                scan.moduleImports[qualifier].append(module);
            }
            continue;
        }
        if (tok.kind == Token::Ident && tok.text == QLatin1String("component") && next && next->kind == Token::Ident
            && i + 2 < t.size() && t.at(i + 2).text == QLatin1String(":")) {
            pendingInline = true;
            continue;
        }
        if (tok.kind == Token::Ident && atRoot() && !insideInline()) {
            // Root members: property (also readonly, default, required), function, signal.
            if (tok.text == QLatin1String("property")) {
                QString name;
                for (int k = i + 1; k < t.size() && t.at(k).line == tok.line && t.at(k).text != QLatin1String(":")
                     && t.at(k).text != QLatin1String(";");
                     ++k) {
                    if (t.at(k).kind == Token::Ident)
                        name = t.at(k).text;
                }
                if (!name.isEmpty())
                    scan.rootMembers.insert(name);
                continue;
            }
            if ((tok.text == QLatin1String("function") || tok.text == QLatin1String("signal")) && next
                && next->kind == Token::Ident) {
                scan.rootMembers.insert(next->text);
                ++i;
                continue;
            }
        }
        if (tok.kind == Token::Ident && tok.text == QLatin1String("id") && next && next->text == QLatin1String(":")
            && i + 2 < t.size() && t.at(i + 2).kind == Token::Ident && !open.isEmpty()
            && open.last().kind == Open::Object && (!prev || prev->text != QLatin1String("."))) {
            const QString id = t.at(i + 2).text;
            if (!insideInline()) {
                if (open.size() == 1)
                    scan.rootId = id;
                scan.ids.insert(id);
                scan.idTypes.insert(id, open.last().type);
            }
            i += 2;
            continue;
        }
        if (tok.kind == Token::Punct && tok.text == QLatin1String("{")) {
            Open o { Open::Script, QString(), pendingInline };
            pendingInline = false;
            // "Type {", "Qualifier.Type {", "Type on property {"
            int k = i - 1;
            if (k >= 2 && t.at(k).kind == Token::Ident && t.at(k - 1).text == QLatin1String("on")
                && t.at(k - 2).kind == Token::Ident)
                k -= 2;
            const Token* before = k >= 0 ? &t.at(k) : nullptr;
            const bool afterDot = k >= 1 && t.at(k - 1).text == QLatin1String(".");
            const bool afterEnum = k >= 1 && t.at(k - 1).text == QLatin1String("enum");
            if (before && before->kind == Token::Ident && !afterEnum && before->text.at(0).isUpper()) {
                o.kind = Open::Object;
                o.type = before->text;
                if (afterDot && k >= 2 && t.at(k - 2).kind == Token::Ident)
                    o.type = t.at(k - 2).text + QLatin1Char('.') + before->text;
                else if (afterDot)
                    o.kind = Open::Script;
            } else if (before && before->kind == Token::Ident && !afterDot && !afterEnum && !isJsKeyword(before->text)
                       && !open.isEmpty() && open.last().kind == Open::Object) {
                o.kind = Open::Group;
            }
            if (o.kind == Open::Object) {
                if (open.isEmpty())
                    scan.rootType = o.type;
                else
                    scan.types.insert(o.type);
            }
            open.append(o);
            continue;
        }
        if (tok.kind == Token::Punct && tok.text == QLatin1String("}")) {
            if (open.isEmpty()) {
                scan.error = QStringLiteral("unbalanced } at line %1").arg(tok.line);
                return scan;
            }
            open.removeLast();
            continue;
        }
    }
    if (!open.isEmpty())
        scan.error = QStringLiteral("%1 braces left open").arg(open.size());
    else if (scan.rootType.isEmpty())
        scan.error = QStringLiteral("no root object");
    return scan;
}

// The screens below qml/ (paths relative to it), scanned once.
class QmlTree
{
public:
    explicit QmlTree(const QString& root)
        : m_root(root)
    {
        QDirIterator it(root, { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(root).relativeFilePath(path);
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                m_scans.insert(rel, scanQml(QString::fromUtf8(file.readAll())));
        }
    }

    const QHash<QString, QmlFileScan>& scans() const { return m_scans; }
    const QmlFileScan& scan(const QString& rel) const { return m_scans.find(rel).value(); }
    bool has(const QString& rel) const { return m_scans.contains(rel); }
    static bool isLibrary(const QString& rel) { return rel.startsWith(QLatin1String("Material/")); }

    // The file of a type as `from` names it; empty for types of Qt and of the program.
    QString typeFile(const QString& from, const QString& type) const
    {
        const QmlFileScan& s = scan(from);
        const QString dir = QFileInfo(from).path();
        QString qualifier;
        QString name = type;
        if (type.contains(QLatin1Char('.'))) {
            qualifier = type.section(QLatin1Char('.'), 0, 0);
            name = type.section(QLatin1Char('.'), 1);
        }
        QStringList dirs;
        if (qualifier.isEmpty()) {
            dirs << dir;
            for (const QString& imported : s.dirImports)
                dirs << dir + QLatin1Char('/') + imported;
        }
        for (const QString& module : s.moduleImports.value(qualifier)) {
            if (module == QLatin1String("Material") || module.startsWith(QLatin1String("Material.")))
                dirs << QString(module).replace(QLatin1Char('.'), QLatin1Char('/'));
        }
        for (const QString& d : qAsConst(dirs)) {
            const QString candidate = QDir::cleanPath(d + QLatin1Char('/') + name + QStringLiteral(".qml"));
            if (has(candidate))
                return candidate;
        }
        return QString();
    }

    // The files a string naming a .qml file may mean, from `from` in that edition's screens:
    // a resource path, a path from the naming file, from qml/, or (for a name joined with the
    // edition's code or a catalogue entry) the file of that name in the edition's folder, else
    // every file of that name.
    QStringList namedFiles(const QString& from, const QString& named, const QString& edition) const
    {
        QString value = named;
        if (value.startsWith(QLatin1String("qrc:/qml/")))
            value = value.mid(9);
        const QString dir = QFileInfo(from).path();
        for (const QString& candidate : { QDir::cleanPath(dir + QLatin1Char('/') + value), QDir::cleanPath(value),
                                          QDir::cleanPath(value.mid(1)) }) {
            if (has(candidate))
                return { candidate };
        }
        const QString base = QFileInfo(value).fileName();
        const QString own = QStringLiteral("Screens/") + edition + QLatin1Char('/') + base;
        if (has(own))
            return { own };
        QStringList all;
        for (auto it = m_scans.cbegin(); it != m_scans.cend(); ++it) {
            if (QFileInfo(it.key()).fileName() == base)
                all << it.key();
        }
        return all;
    }

    // The file and the files it derives from, most derived first.
    QStringList baseChain(const QString& rel) const
    {
        QStringList chain { rel };
        QString at = rel;
        while (true) {
            const QString base = typeFile(at, scan(at).rootType);
            if (base.isEmpty() || chain.contains(base))
                return chain;
            chain << base;
            at = base;
        }
    }

    // Members of the file's root object: its own and those of the files it derives from.
    QSet<QString> members(const QString& rel) const
    {
        QSet<QString> all;
        for (const QString& file : baseChain(rel))
            all += scan(file).rootMembers;
        return all;
    }

    // Files of ours whose objects the file instantiates.
    QStringList instantiated(const QString& rel) const
    {
        QStringList used;
        for (const QString& type : scan(rel).types) {
            const QString file = typeFile(rel, type);
            if (!file.isEmpty() && !used.contains(file))
                used << file;
        }
        return used;
    }

    // Files of ours that the file instantiates or names (loads, pushes, creates).
    QStringList uses(const QString& rel, const QString& edition) const
    {
        QStringList used = instantiated(rel);
        for (const QString& named : scan(rel).qmlNames)
            used << namedFiles(rel, named, edition);
        used.removeDuplicates();
        return used;
    }

    bool isWindow(const QString& rel) const
    {
        const QStringList chain = baseChain(rel);
        const QString last = scan(chain.last()).rootType;
        return chain.contains(QStringLiteral("Material/ApplicationWindow.qml")) || last.endsWith(QLatin1String("Window"));
    }

private:
    QString m_root;
    QHash<QString, QmlFileScan> m_scans;
};

// Names a page declares by design. The page's own script library (the window has one too) acts
// on the page's items by their ids; a plot item's chart is the name the plotter page reads from
// every plot item; a file that the window itself creates may name its root object as the window
// names that very object.
bool exempt(const QmlTree& tree, const QString& rel, const QString& name, const QSet<QString>& windowMade)
{
    const QmlFileScan& s = tree.scan(rel);
    if (name == s.rootId && windowMade.contains(rel))
        return true;
    if (name == QLatin1String("commonScripts") && s.idTypes.value(name) == QLatin1String("Scripts")
        && !tree.members(rel).contains(name))
        return true;
    if (name == QLatin1String("plotter") && tree.baseChain(rel).contains(QStringLiteral("Screens/Plotters/ResizablePlotterItem.qml"))
        && !s.ids.contains(name))
        return true;
    return false;
}

} // namespace

class TestWindowNames : public QObject
{
    Q_OBJECT

private slots:
    void scanner_data();
    void scanner();
    void noPageHidesAWindowMember_data();
    void noPageHidesAWindowMember();
};

void TestWindowNames::scanner_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rootType");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("qmlNames");
    QTest::newRow("members of the root only")
        << "Page {\n  id: page\n  readonly property var appWindow: null\n  property alias list: view\n"
           "  property list<QtObject> actions\n  default property alias content: body.data\n"
           "  signal opened(var x)\n  function dialogIO() { return { id: 3 } }\n"
           "  Item { id: body; property int inner: 1; function nested() {} }\n}\n"
        << "Page" << QStringList { "actions", "appWindow", "content", "dialogIO", "list", "opened" }
        << QStringList { "body", "page" } << QStringList { "Item" } << QStringList {};
    QTest::newRow("comments, strings, regular expressions")
        << "Item {\n  // property var commented\n  /* function hidden() { */\n"
           "  property string s: \"{ id: x }\" + '}'\n  property var r: text.replace(/[{}]/g, \"\")\n"
           "  Loader { source: \"qrc:/qml/Dialogs/A.qml\" }\n  property url u: \"Screens/\" + code + \"/B.qml\"\n}\n"
        << "Item" << QStringList { "r", "s", "u" } << QStringList {} << QStringList { "Loader" }
        << QStringList { "qrc:/qml/Dialogs/A.qml", "/B.qml" };
    QTest::newRow("inline components, groups, qualified types")
        << "QQC2.ApplicationWindow {\n  component Area: Item { id: inner; property int hidden }\n"
           "  anchors { fill: parent }\n  header: Bar { id: bar }\n  ListItem.Standard { id: row }\n"
           "  SequentialAnimation on color { id: blink }\n  Component.onCompleted: { var o = { id: 1 } }\n}\n"
        << "QQC2.ApplicationWindow" << QStringList {} << QStringList { "bar", "blink", "row" }
        << QStringList { "Bar", "Item", "ListItem.Standard", "SequentialAnimation" } << QStringList {};
}

void TestWindowNames::scanner()
{
    QFETCH(QString, text);
    QFETCH(QString, rootType);
    QFETCH(QStringList, members);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, types);
    QFETCH(QStringList, qmlNames);
    const QmlFileScan scan = scanQml(text);
    QVERIFY2(scan.error.isEmpty(), qPrintable(scan.error));
    QCOMPARE(scan.rootType, rootType);
    QStringList got = scan.rootMembers.values();
    got.sort();
    QCOMPARE(got, members);
    got = scan.ids.values();
    got.sort();
    QCOMPARE(got, ids);
    got = scan.types.values();
    got.sort();
    QCOMPARE(got, types);
    QCOMPARE(scan.qmlNames, qmlNames);
}

void TestWindowNames::noPageHidesAWindowMember_data()
{
    QTest::addColumn<QString>("edition");
    for (const char* code : { "MIRVO", "KEVRO", "TELBANE", "DALT", "Pelto", "QUENTOR", "BRIXO" })
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestWindowNames::noPageHidesAWindowMember()
{
    QFETCH(QString, edition);
    static const QmlTree tree(VelkorTest::TestEnvironment::sourcePath(QStringLiteral("qml")));
    QStringList unreadable;
    for (auto it = tree.scans().cbegin(); it != tree.scans().cend(); ++it) {
        if (!it.value().error.isEmpty())
            unreadable << it.key() + ": " + it.value().error;
    }
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));

    const QString main = QStringLiteral("Screens/") + edition + QStringLiteral("/main.qml");
    QVERIFY(tree.has(main));
    const QStringList windowFiles = tree.baseChain(main);
    QVERIFY2(windowFiles.contains(QStringLiteral("Material/ApplicationWindow.qml")), qPrintable(windowFiles.join(' ')));
    // The window's members, its own parts (the objects its files declare) and what else its
    // files create (tab screens, dialogs).
    QSet<QString> members = tree.members(main);
    QVERIFY(members.contains(QStringLiteral("pageStack")));
    QSet<QString> parts;
    QSet<QString> windowMade;
    for (const QString& file : windowFiles) {
        for (const QString& used : tree.instantiated(file))
            parts.insert(used);
        for (const QString& used : tree.uses(file, edition))
            windowMade.insert(used);
    }

    // Every file the window reaches.
    QStringList reached { main };
    for (int i = 0; i < reached.size(); ++i) {
        for (const QString& used : tree.uses(reached.at(i), edition)) {
            if (!reached.contains(used))
                reached << used;
        }
    }
    const QString own = QStringLiteral("Screens/") + edition + QLatin1Char('/');
    QVERIFY2(std::count_if(reached.cbegin(), reached.cend(), [&](const QString& f) { return f.startsWith(own); }) > 1,
             qPrintable(reached.join(' ')));

    QStringList hidden;
    int pages = 0;
    for (const QString& file : qAsConst(reached)) {
        if (windowFiles.contains(file) || parts.contains(file) || QmlTree::isLibrary(file) || tree.isWindow(file))
            continue;
        // A file that instantiates nothing of ours hides nothing from anyone.
        bool hosts = false;
        for (const QString& used : tree.uses(file, edition))
            hosts = hosts || !QmlTree::isLibrary(used);
        if (!hosts)
            continue;
        ++pages;
        QStringList names = ((tree.members(file) + tree.scan(file).ids) & members).values();
        names.sort();
        for (const QString& name : qAsConst(names)) {
            if (!exempt(tree, file, name, windowMade))
                hidden << file + ": " + name;
        }
    }
    QVERIFY(pages > 0);
    QVERIFY2(hidden.isEmpty(), qPrintable("pages hide names of the " + edition + " window:\n" + hidden.join('\n')));
}

VELKOR_TEST_GUILESS_MAIN(TestWindowNames)
#include "tst_windownames.moc"
