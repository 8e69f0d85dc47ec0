// The list model base over small stored records: search by role value, row removal with and
// without erasing, removal of unlisted objects, newest-first insertion and re-sorting on change,
// clearing, and registration of item signals.

#include "Datalayer/StandardModel.h"
#include "TestRecord.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Roles counted up from Qt::UserRole cannot collide with Qt's own roles, such as display role 0,
// which data() answers too.
constexpr int kLabelRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;

// Rows show a record's label and value; role 0 shows "display-" + label.
class RecordModel : public StandardModel
{
public:
    using StandardModel::StandardModel;

    // These names are the strings that getIndexOfValue() takes as its role argument.
    QHash<int, QByteArray> roleNames() const override { return { { kLabelRole, "Label" }, { kValueRole, "Value" } }; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // A model created without a list has a null dataList, so that test must come before the
        // size is asked for.
        if (!dataList || index.row() < 0 || index.row() >= dataList->size())
            return QVariant();
        // The list holds Storable pointers. The unchecked cast is valid because these tests list
        // nothing but TestRecord objects.
        auto* record = static_cast<TestRecord*>(dataList->at(index.row()));
        switch (role) {
        case Qt::DisplayRole:
            // The prefix keeps this text apart from the label, so a search that ended up at role 0
            // can be told from one that compared labels.
            return "display-" + record->Label;
        case kLabelRole:
            return record->Label;
        case kValueRole:
            return record->value;
        default:
            return QVariant();
        }
    }
};

} // namespace

class TestStandardModel : public QObject
{
    Q_OBJECT

    QString folder;
    // Owns the records, while models and tests hold plain pointers to them. The vector may move
    // its unique_ptrs as it grows, but the records stay where they are, so pointers returned by
    // record() remain valid until the next init().
    std::vector<std::unique_ptr<TestRecord>> records;

    // A saved record with that id and label.
    TestRecord* record(quint64 id, const QString& label, double value = 0.0)
    {
        records.push_back(std::make_unique<TestRecord>(folder, id));
        TestRecord* r = records.back().get();
        r->Label = label;
        r->value = value;
        // Each record has a file from the start, so a test can tell a row that was just removed
        // from one whose file was erased too.
        r->saveToDiskImmediate();
        return r;
    }

    // A model with the records as rows, in this order.
    std::unique_ptr<RecordModel> modelOf(const QList<TestRecord*>& rows)
    {
        auto model = std::make_unique<RecordModel>(nullptr, true);
        // prependItem() inserts at row 0, so the rows are added from the back: for a, b, c it
        // inserts c, then b, then a.
        for (int i = rows.size() - 1; i >= 0; --i)
            model->prependItem(rows.at(i));
        return model;
    }

private slots:
    void init()
    {
        folder = VelkorTest::TestEnvironment::instance()->makeTempDir("records");
        // Runs before each test and each data row. The previous records go here, after the models
        // that pointed to them have gone with their test.
        records.clear();
    }

    void createdWithoutParentAndWithOwnListOnlyWhenAsked()
    {
        QObject parent;
        RecordModel own(&parent, true);
        // The parent handed to the constructor is not adopted, so whoever creates a model must
        // also see to its deletion, as modelOf() does with a unique_ptr.
        QVERIFY(!own.parent());
        QVERIFY(own.getDataList());
        RecordModel none(&parent, false);
        // Without a list the model behaves like an empty one: no rows, and a search that finds
        // nothing.
        QVERIFY(!none.getDataList());
        QCOMPARE(none.rowCount(), 0);
        QCOMPARE(none.getIndexOfValue("x", "Label"), -1);
        // Two roles, two columns; no children below a row.
        QCOMPARE(own.columnCount(), 2);
    }

    void indexOfValue_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("expected");
        // The rows are a, b, a, so the answer is 2 and not 0: the last match counts.
        QTest::newRow("two matches give the later row") << "a" << "Label" << 2;
        QTest::newRow("one match") << "b" << "Label" << 1;
        QTest::newRow("no match") << "c" << "Label" << -1;
        QTest::newRow("case-sensitive") << "A" << "Label" << -1;
        QTest::newRow("value as text") << "2.5" << "Value" << 1;
        // A name missing from roleNames() ends up as role 0, Qt::DisplayRole, whose text for row 1
        // is "display-b".
        QTest::newRow("unknown role compares role 0") << "display-b" << "Nope" << 1;
        QTest::newRow("unknown role never sees the label") << "b" << "Nope" << -1;
    }

    void indexOfValue()
    {
        QFETCH(QString, search);
        QFETCH(QString, role);
        QFETCH(int, expected);
        auto model = modelOf({ record(1, "a", 1.0), record(2, "b", 2.5), record(3, "a", 3.0) });
        QCOMPARE(model->getIndexOfValue(search, role), expected);
    }

    void removeRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<bool>("fileOfRow1Gone");
        QTest::newRow("row -1") << -1 << true << QStringList { "a", "b", "c" } << false;
        QTest::newRow("row Count") << 3 << true << QStringList { "a", "b", "c" } << false;
        QTest::newRow("row 1 erased") << 1 << true << QStringList { "a", "c" } << true;
        QTest::newRow("row 1 kept on disk") << 1 << false << QStringList { "a", "c" } << false;
    }

    // Out of range nothing changes and nothing is erased, yet the call succeeds and announces a
    // count; in range the row goes and its file goes too when erasing is on.
    void removeRow()
    {
        QFETCH(int, row);
        QFETCH(bool, erase);
        QFETCH(QStringList, remaining);
        QFETCH(bool, fileOfRow1Gone);
        TestRecord* b = record(2, "b");
        auto model = modelOf({ record(1, "a"), b, record(3, "c") });
        // Listens to the model's signals and fails the test if the announced row changes do not
        // fit the model's contents.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setEraseFileOnRemove(erase);
        // Created after modelOf(), so the counts announced by the three insertions are not
        // included.
        QSignalSpy count(model.get(), &StandardModel::modelCountChanged);

        QVERIFY(model->removeRow(row));
        QCOMPARE(count.count(), 1);
        QStringList labels;
        for (int r = 0; r < model->rowCount(); ++r)
            labels << model->data(model->index(r, 0), kLabelRole).toString();
        QCOMPARE(labels, remaining);
        QCOMPARE(model->property("Count").toInt(), remaining.size());
        // Removing the row does not delete the object, so b can still be asked for its file name.
        QCOMPARE(QFile::exists(b->getAbsoluteFileName()), !fileOfRow1Gone);
        for (const auto& r : records) {
            if (r.get() != b)
                QVERIFY(QFile::exists(r->getAbsoluteFileName()));
        }
    }

    void removeItem_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("erase");
        QTest::newRow("listed, erasing") << true << true;
        QTest::newRow("not listed, erasing") << false << true;
        QTest::newRow("listed, not erasing") << true << false;
    }

    // The file goes with erasing on, also for an object that was never listed; the object stays.
    void removeItem()
    {
        QFETCH(bool, listed);
        QFETCH(bool, erase);
        TestRecord* a = record(1, "a");
        TestRecord* b = record(2, "b");
        auto model = modelOf(listed ? QList<TestRecord*> { a, b } : QList<TestRecord*> { a });
        model->setEraseFileOnRemove(erase);
        QSignalSpy count(model.get(), &StandardModel::modelCountChanged);

        model->removeItem(b);
        // One row is left either way: a and b without b, or a alone, where nothing was taken out.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->getDataList()->first(), a);
        QCOMPARE(QFile::exists(b->getAbsoluteFileName()), !erase);
        QVERIFY(QFile::exists(a->getAbsoluteFileName()));
        // The count is announced once even for the unlisted object, although the number of rows
        // did not change.
        QCOMPARE(count.count(), 1);
    }

    // New objects show first; with reordering on, a change re-sorts at once, descending by name.
    void prependShowsNewestFirstAndChangesResort()
    {
        RecordModel model(nullptr, true);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        TestRecord* b = record(1, "b");
        TestRecord* c = record(2, "c");
        TestRecord* a = record(3, "a");
        model.prependItem(b);
        model.prependItem(c);
        model.prependItem(a);
        QCOMPARE(*model.getDataList(), (QList<Storable*> { a, c, b }));

        // Without reordering a change only refreshes the row.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        emit c->volatileChanged(c);
        QCOMPARE(changed.count(), 1);
        // The order is a, c, b, so the change of c must name row 1.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        // An empty role list tells views that any role may have changed.
        QCOMPARE(changed.first().at(2).value<QVector<int>>(), QVector<int>());
        QCOMPARE(*model.getDataList(), (QList<Storable*> { a, c, b }));

        model.setReorder();
        // Labelled "d" the record belongs first, and d, c, b is the order the rows already have,
        // so the list must not move. Back at "a" it drops to the end, giving c, b, a; that second
        // change comes through persistentChanged, so both signals sort.
        a->Label = "d";
        emit a->volatileChanged(a);
        QCOMPARE(*model.getDataList(), (QList<Storable*> { a, c, b }));
        a->Label = "a";
        emit a->persistentChanged(a);
        QCOMPARE(*model.getDataList(), (QList<Storable*> { c, b, a }));

        // A change announced by an object that is not listed refreshes no row, but still sorts.
        TestRecord* other = record(4, "z");
        // Registering connects the record's signals without listing it, so its change does reach
        // the model.
        model.registerItem(other);
        // Drops the refreshes recorded so far, so the count below belongs to the unlisted record
        // alone.
        changed.clear();
        emit other->volatileChanged(other);
        QCOMPARE(changed.count(), 0);
    }

    void registeringTwiceConnectsOnce()
    {
        TestRecord* a = record(1, "a");
        auto model = modelOf({ a });
        // prependItem() inside modelOf() has already registered the record, so these are the
        // second and third time. If each call connected again, one change would refresh the row
        // three times.
        model->registerItem(a);
        model->registerItem(a);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        emit a->volatileChanged(a);
        QCOMPARE(changed.count(), 1);
    }

    void clearKeepsObjectsAndFiles()
    {
        TestRecord* a = record(1, "a");
        TestRecord* b = record(2, "b");
        auto model = modelOf({ a, b });
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy count(model.get(), &StandardModel::modelCountChanged);
        model->clear();
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(count.count(), 1);
        QVERIFY(QFile::exists(a->getAbsoluteFileName()) && QFile::exists(b->getAbsoluteFileName()));
        // The record is still owned by the records vector. If clear() deleted it, this read would
        // touch freed memory and init() would delete it a second time.
        QCOMPARE(a->Label, QString("a"));
    }

    // An external list is shown as it is and stays the caller's; its items are registered.
    void setDataListShowsTheCallersList()
    {
        TestRecord* a = record(1, "a");
        TestRecord* b = record(2, "b");
        // Declared outside the inner block so that it outlives the model, which works on this very
        // list and not on a copy.
        QList<Storable*> list { a, b };
        {
            RecordModel model(nullptr, true);
            QSignalSpy count(&model, &StandardModel::modelCountChanged);
            model.setDataList(&list);
            QCOMPARE(count.count(), 1);
            QCOMPARE(model.getDataList(), &list);
            QCOMPARE(model.rowCount(), 2);
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            // The record was never prepended, so a refresh of row 1 shows that setDataList()
            // connected it.
            emit b->volatileChanged(b);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        }
        // Checked after the model is gone: its destructor must neither delete nor empty a list it
        // was given.
        QCOMPARE(list.size(), 2);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestStandardModel)
#include "tst_standardmodel.moc"
