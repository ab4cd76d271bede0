/*
 * Tests the catalogue service once for each database back end returned by allBackends. SetUp
 * builds a fresh main schema and a service bound to it. The helpers add, names and ids all go
 * through the service, so sort order and category filtering come from items() itself. Covered here
 * are sort numbers and branch stock rows, edits that meet changes made on a second connection,
 * column-length refusals, neighbour moves, initials filling, special prices and set-menu
 * components, and workbook export and import. Workbooks written during a test go into a
 * per-fixture temporary directory.
 */
#include "catalogue/CatalogueService.h"

#include "data/Schema.h"
#include "orders/Cart.h"
#include "orders/OrderSaver.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace verdalo;
using verdalo::test::TestDatabase;

// Fixture parameterised by back end; the back-end check runs before the schema is created, and the
// service is built on that same database connection.
class CatalogueTest : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDatabase>(GetParam());
        VERDALO_REQUIRE_BACKEND(*t);
        schema::create(t->db(), DbRole::Main);
        svc = std::make_unique<CatalogueService>(t->db());
    }
    // Saves a new item in uniform mode (second saveItem argument false), taking the next sort
    // number so items list in the order they were added; the price text goes through Money::parse
    // and the id returned by saveItem is passed back.
    qlonglong add(const QString &name, const QString &category = QStringLiteral("蔬菜"), const char *price = "1")
    {
        Item i;
        i.name = name;
        i.category = category;
        Money::parse(QString::fromLatin1(price), &i.price);
        i.sortNumber = svc->nextSortNumber();
        return svc->saveItem(i, false);
    }
    // Item names in the order items() returns them, optionally limited to one category; tests
    // compare these lists to see the effect of moves and imports.
    QStringList names(const QString &category = {})
    {
        QStringList out;
        for (const Item &i : svc->items(category))
            out.append(i.name);
        return out;
    }
    // Item ids in listing order; move() takes such a list as its neighbour context, so a filtered
    // list changes which item counts as the neighbour.
    std::vector<qlonglong> ids(const QString &category = {})
    {
        std::vector<qlonglong> out;
        for (const Item &i : svc->items(category))
            out.push_back(i.id);
        return out;
    }
    std::unique_ptr<TestDatabase> t;
    std::unique_ptr<CatalogueService> svc;
    // Scratch directory for exported and imported workbooks, removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

// An empty table starts sort numbers at 1, and every save advances the next number by one.
TEST_P(CatalogueTest, NewItemsGetTheNextSortNumberAndBranchStockInBranchMode)
{
    EXPECT_EQ(svc->nextSortNumber(), 1);
    const qlonglong cabbage = add(QStringLiteral("白菜"));
    EXPECT_EQ(svc->item(cabbage)->sortNumber, 1);
    EXPECT_EQ(svc->item(cabbage)->stock, 0);
    EXPECT_EQ(svc->nextSortNumber(), 2);

    // The same store under two areas is one branch.
    t->db().exec(QStringLiteral("insert into 小区域 (区域, 小区域) values ('城东', '东门店'), ('城西', '东门店'), "
                                "('城西', '西门店')"));
    // This item is saved with branch mode on, so it gets stock rows per branch, unlike 白菜 above.
    Item radish;
    radish.name = QStringLiteral("萝卜");
    radish.sortNumber = svc->nextSortNumber();
    const qlonglong id = svc->saveItem(radish, true);
    // Counts branch stock rows for the named item that still hold zero stock.
    const auto stockRows = [this](const char *name) {
        return t->db()
            .scalar(QStringLiteral("select count(*) from 分店库存明细表 where 项目名称=:n and 当前库存=0"),
                { { QStringLiteral("n"), QString::fromUtf8(name) } })
            .toInt();
    };
    // 2 rows: 东门店 counted once although it is listed under two areas, plus 西门店.
    EXPECT_EQ(stockRows("萝卜"), 2);
    EXPECT_EQ(stockRows("白菜"), 0) << "the uniform mode makes no branch rows";
    // Editing creates none.
    radish.id = id;
    radish.price = Money::fromUnits(35000);
    // Saving an existing id in branch mode updates the price and leaves the branch row count
    // unchanged.
    svc->saveItem(radish, true);
    EXPECT_EQ(stockRows("萝卜"), 2);
    EXPECT_EQ(svc->item(id)->price.units(), 35000);

    // Deleting in branch mode also removes the item's branch stock rows.
    svc->deleteItem(id, true);
    EXPECT_EQ(stockRows("萝卜"), 0);
    EXPECT_FALSE(svc->item(id));
}

TEST_P(CatalogueTest, SavingAnItemKeepsStockSoldAndMovesMadeMeanwhile)
{
    // Workstation A loads the item (stock 10); workstation B sells 3 of it and moves it; A then changes the price.
    Item cabbage;
    cabbage.name = QStringLiteral("白菜");
    cabbage.price = Money::fromUnits(20000);
    cabbage.stock = 10;
    cabbage.sortNumber = svc->nextSortNumber();
    // Starting stock is 10; a second item is added so the move below has a neighbour to swap with.
    const qlonglong id = svc->saveItem(cabbage, false);
    const qlonglong other = add(QStringLiteral("萝卜"));
    // Snapshot taken before the second connection acts; it still holds stock 10 and sort number 1.
    Item loaded = *svc->item(id);

    // Second connection to the same database, with the local-role schema created on it.
    const auto b = t->openAnother();
    schema::create(*b, DbRole::Local);
    CartLine line;
    line.name = cabbage.name;
    line.quantity = 3;
    line.price = cabbage.price;
    line.amount = cabbage.price.times(3);
    OrderForm form;
    form.phone = QStringLiteral("13800138000");
    form.name = QStringLiteral("王先生");
    form.discountedText = QStringLiteral("6");
    FixedClock clock(QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    // Saving the order at a fixed clock time sells 3 units, which brings the shared item's stock
    // from 10 to 7 as asserted below.
    const SaveResult sale = OrderSaver(*b, SaveSettings(), clock).save(form, { line }, {});
    ASSERT_TRUE(sale.saved) << sale.message.toStdString();
    // Moving down swaps sort numbers with the next listed item, so this item goes from 1 to 2.
    CatalogueService(*b).move(id, { id, other }, MoveDirection::Down);
    ASSERT_DOUBLE_EQ(svc->item(id)->stock, 7);

    loaded.price = Money::fromUnits(25000);
    // Saving the stale snapshot writes its price, while stock and sort number keep the values the
    // other connection wrote.
    svc->saveItem(loaded, false);
    const Item now = *svc->item(id);
    EXPECT_EQ(now.price.units(), 25000);
    EXPECT_DOUBLE_EQ(now.stock, 7) << "the 3 sold stay taken";
    EXPECT_EQ(now.sortNumber, 2) << "the move stays";

    // A count typed over the stock shown (10 → 12: two arrived) goes in as the difference.
    svc->saveItem(loaded, false, 12 - loaded.stock);
    // 7 + (12 − 10) = 9: the third argument is added to the current stock rather than replacing
    // it.
    EXPECT_DOUBLE_EQ(svc->item(id)->stock, 9);
}

TEST_P(CatalogueTest, TextsLongerThanTheirColumnsAreRefusedOnBothBackEnds)
{
    Item item;
    // 51 characters, one over the 50-character limit named in the expected message.
    item.name = QString(51, QChar(0x83DC)); // 菜 ×51
    item.sortNumber = 1;
    try {
        svc->saveItem(item, false);
        FAIL() << "a 51-character name was saved";
    } catch (const InputRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("名称不能超过50个字！！"));
    }
    // The refused save stored nothing.
    EXPECT_TRUE(svc->items().empty());
    item.name.chop(1);
    // After chop the name has exactly 50 characters, which is accepted and gets a positive id.
    EXPECT_GT(svc->saveItem(item, false), 0) << "50 characters fit";
    // addComponent refuses a 51-character component name with the same exception type.
    EXPECT_THROW(svc->addComponent(QStringLiteral("套餐A"), QString(51, QLatin1Char('x')), 1), InputRefused);
}

TEST_P(CatalogueTest, MovingSwapsWithTheListedNeighbour)
{
    // Adds a1, b1, a2, b2 in that sort order; names starting with 'a' go to category A, the others
    // to B.
    for (const char *n : { "a1", "b1", "a2", "b2" })
        add(QString::fromLatin1(n), n[0] == 'a' ? QStringLiteral("A") : QStringLiteral("B"));
    const std::vector<qlonglong> all = ids();
    // At either end of the full list the move is refused with a message and the order stays as it
    // was.
    EXPECT_EQ(svc->move(all.front(), all, MoveDirection::Up), QStringLiteral("已经是最上层了"));
    EXPECT_EQ(svc->move(all.back(), all, MoveDirection::Down), QStringLiteral("已经是最底层了"));
    EXPECT_EQ(names(),
        (QStringList { QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("a2"), QStringLiteral("b2") }));

    // Within a filter the neighbour is the next item of that category.
    const std::vector<qlonglong> onlyA = ids(QStringLiteral("A"));
    // Among A's ids only, a2's upper neighbour is a1, so the two swap sort numbers while b1 keeps
    // its place between them.
    EXPECT_TRUE(svc->move(onlyA[1], onlyA, MoveDirection::Up).isEmpty());
    EXPECT_EQ(names(),
        (QStringList { QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("a1"), QStringLiteral("b2") }));
    const std::vector<qlonglong> now = ids();
    // now[1] is b1; moving it down swaps it with a1, which is next in the unfiltered list.
    EXPECT_TRUE(svc->move(now[1], now, MoveDirection::Down).isEmpty());
    EXPECT_EQ(names(),
        (QStringList { QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("b2") }));
}

TEST_P(CatalogueTest, MissingInitialsAreFilledAndTypedOnesKept)
{
    add(QStringLiteral("西红柿"));
    const qlonglong typed = add(QStringLiteral("可乐"));
    Item cola = *svc->item(typed);
    cola.initials = QStringLiteral("cola");
    svc->saveItem(cola, false);
    // Returns 1 because only 西红柿 had empty initials; the typed initials on the other item are not
    // overwritten.
    EXPECT_EQ(svc->fillMissingInitials(ids()), 1);
    EXPECT_EQ(svc->items()[0].initials, QStringLiteral("xhs"));
    EXPECT_EQ(svc->item(typed)->initials, QStringLiteral("cola"));
}

TEST_P(CatalogueTest, SpecialPricesSetMenusAndTheirCleanUp)
{
    add(QStringLiteral("白菜"));
    svc->setSpecialPrice(QStringLiteral("会员"), QStringLiteral("白菜"), Money::fromUnits(8000));
    // A second price for the same customer type and item replaces the first, leaving a single row
    // at 7000.
    svc->setSpecialPrice(QStringLiteral("会员"), QStringLiteral("白菜"), Money::fromUnits(7000));
    const Rows prices = svc->specialPrices(QStringLiteral("白菜"));
    ASSERT_EQ(prices.size(), 1u);
    EXPECT_EQ(prices[0].money(QStringLiteral("特价")).units(), 7000);
    // Special prices are deleted by the row's id column.
    svc->deleteSpecialPrice(prices[0].toLongLong(QStringLiteral("id")));
    EXPECT_TRUE(svc->specialPrices(QStringLiteral("白菜")).empty());

    const qlonglong set = add(QStringLiteral("午餐A"), QStringLiteral("套餐"));
    add(QStringLiteral("晚餐B"), QStringLiteral("套餐"));
    // setMenus lists the items in the 套餐 category, in listing order.
    EXPECT_EQ(svc->setMenus(), (QStringList { QStringLiteral("午餐A"), QStringLiteral("晚餐B") }));
    svc->addComponent(QStringLiteral("午餐A"), QStringLiteral("米饭"), 1);
    // Component quantities may be fractional.
    svc->addComponent(QStringLiteral("午餐A"), QStringLiteral("白菜"), 0.5);
    svc->addComponent(QStringLiteral("晚餐B"), QStringLiteral("汤"), 1);
    // Substitutes are kept per set menu and component.
    svc->addSubstitute(QStringLiteral("午餐A"), QStringLiteral("白菜"), QStringLiteral("青菜"));
    EXPECT_EQ(svc->components(QStringLiteral("午餐A")).size(), 2u);
    EXPECT_EQ(svc->substitutes(QStringLiteral("午餐A"), QStringLiteral("白菜")).size(), 1u);

    // A set menu moved out of the set-menu category loses its components when the window closes.
    Item a = *svc->item(set);
    a.category = QStringLiteral("主食");
    svc->saveItem(a, false);
    svc->cleanUpSetMenus();
    EXPECT_TRUE(svc->components(QStringLiteral("午餐A")).empty());
    // 晚餐B is still in the set-menu category, so its component remains.
    EXPECT_EQ(svc->components(QStringLiteral("晚餐B")).size(), 1u);
    EXPECT_EQ(svc->substitutes(QStringLiteral("午餐A"), QStringLiteral("白菜")).size(), 1u) << "substitutes stay";
}

TEST_P(CatalogueTest, ExportImportRoundTripKeepsEveryValue)
{
    // 1000 items with both categories, seven subcategories, zero-padded codes, quote characters in
    // names, differing prices, and remarks that are either multi-line or empty.
    for (int i = 0; i < 1000; ++i) {
        Item it;
        it.category = i % 3 ? QStringLiteral("蔬菜") : QStringLiteral("套餐");
        it.subcategory = QStringLiteral("叶菜%1").arg(i % 7);
        it.code = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        it.name = QStringLiteral("菜品%1号'\"").arg(i);
        // Price is 12345 + i × 10001 units, e.g. i = 999 gives 10,003,344.
        it.price = Money::fromUnits(12345 + i * 10001);
        it.remark = i % 2 ? QStringLiteral("备注\n第二行") : QString();
        it.initials = QStringLiteral("cp%1").arg(i);
        // Sort numbers 1..1000 make items() return them in the order of i.
        it.sortNumber = i + 1;
        svc->saveItem(it, false);
    }
    const QString path = dir.filePath(QStringLiteral("菜单.xlsx"));
    QString error;
    ASSERT_TRUE(svc->exportItems(path, ids(), &error)) << error.toStdString();

    // The sheet: column names, then one text row per item.
    SheetData sheet;
    ASSERT_TRUE(readFirstSheet(path, &sheet, &error)) << error.toStdString();
    // 1001 rows: one header row plus 1000 items.
    ASSERT_EQ(sheet.rowCount(), 1001u);
    // 名称 is the fifth column (index 4) and the code the fourth; code 00000 comes back as text with
    // its leading zeros.
    EXPECT_EQ(sheet.row(0).indexOf(QStringLiteral("名称")), 4);
    EXPECT_EQ(sheet.cell(1, 3), QStringLiteral("00000"));

    // The import takes the columns 食物总类,编号,名称,单价,备注,菜品小类,拼音: rearrange into that order.
    XlsxWriter w;
    const QString importPath = dir.filePath(QStringLiteral("导入.xlsx"));
    ASSERT_TRUE(w.open(importPath, QStringLiteral("Sheet1"), &error));
    w.addRow({ QStringLiteral("食物总类"), QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("单价"),
        QStringLiteral("备注"), QStringLiteral("菜品小类"), QStringLiteral("拼音") });
    const QStringList head = sheet.row(0);
    // Rebuilds each data row in the import's column order by looking up each heading's position in
    // the exported header.
    for (size_t r = 1; r < sheet.rowCount(); ++r) {
        QStringList cells;
        for (const char *c : { "食物总类", "编号", "名称", "单价", "备注", "菜品小类", "拼音" })
            cells.append(sheet.cell(r, head.indexOf(QString::fromUtf8(c))));
        w.addRow(cells);
    }
    ASSERT_TRUE(w.close(&error));

    const std::vector<Item> before = svc->items();
    // Empties the item table directly, so after the import the table holds only what was read from
    // the file.
    t->db().exec(QStringLiteral("delete from 菜单表"));
    int lastProgress = 0;
    // The callback receives the count done so far; its last call must report all 1000.
    const ImportResult r = svc->importItems(importPath, [&lastProgress](int done, int) { lastProgress = done; });
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.imported, 1000);
    EXPECT_EQ(lastProgress, 1000);
    const std::vector<Item> after = svc->items();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].category, before[i].category);
        EXPECT_EQ(after[i].subcategory, before[i].subcategory);
        EXPECT_EQ(after[i].code, before[i].code);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].price, before[i].price) << i;
        EXPECT_EQ(after[i].remark, before[i].remark);
        EXPECT_EQ(after[i].initials, before[i].initials);
        // Imported items get sort numbers 1..n in file order.
        EXPECT_EQ(after[i].sortNumber, static_cast<int>(i) + 1);
    }
}

TEST_P(CatalogueTest, ImportStopsAtTheFirstEmptyNameAndKeepsNothingOfABadFile)
{
    add(QStringLiteral("原有"));
    QString error;
    const QString path = dir.filePath(QStringLiteral("a.xlsx"));
    {
        XlsxWriter w;
        ASSERT_TRUE(w.open(path, QStringLiteral("Sheet1"), &error));
        w.addRow({ QStringLiteral("食物总类") });
        // Data rows 2 to 600; row 500 has a price that is not a number.
        for (int i = 2; i <= 600; ++i) {
            const QString price = i == 500 ? QStringLiteral("十二元") : QStringLiteral("%1.5").arg(i);
            w.addRow({ QStringLiteral("蔬菜"), QString::number(i), QStringLiteral("菜%1").arg(i), price });
        }
        ASSERT_TRUE(w.close(&error));
    }
    // One unparseable price rejects the whole file: nothing is imported, the error names row 500,
    // and the existing item is untouched.
    const ImportResult bad = svc->importItems(path);
    EXPECT_EQ(bad.imported, 0);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("第500行"))) << bad.error.toStdString();
    EXPECT_EQ(names(), QStringList { QStringLiteral("原有") });

    // Rows after an empty first column are not read; an empty second row imports nothing.
    const QString stop = dir.filePath(QStringLiteral("b.xlsx"));
    {
        XlsxWriter w;
        ASSERT_TRUE(w.open(stop, QStringLiteral("Sheet1"), &error));
        w.addRow({ QStringLiteral("head") });
        // Empty code and price still import, and the price becomes zero.
        w.addRow({ QStringLiteral("蔬菜"), QString(), QStringLiteral("甲"), QString() });
        // A first column of only spaces counts as empty, so reading stops here and 丙 after it is
        // never imported.
        w.addRow({ QStringLiteral("  "), QString(), QStringLiteral("乙"), QStringLiteral("2") });
        w.addRow({ QStringLiteral("蔬菜"), QString(), QStringLiteral("丙"), QStringLiteral("3") });
        ASSERT_TRUE(w.close(&error));
    }
    const ImportResult ok = svc->importItems(stop);
    EXPECT_EQ(ok.imported, 1);
    EXPECT_EQ(names(), (QStringList { QStringLiteral("原有"), QStringLiteral("甲") }));
    EXPECT_TRUE(svc->items()[1].price.isZero());

    // Something that is not a workbook.
    const QString text = dir.filePath(QStringLiteral("c.xlsx"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a spreadsheet");
    f.close();
    // A file that is not a workbook gets a fixed error message.
    EXPECT_EQ(svc->importItems(text).error, QStringLiteral("所选文件不是EXCEL文件！！"));
}

// Workbooks saved by LibreOffice Calc: codes keep their leading zeros and prices arrive exact from either format;
// a workbook with a cell that cannot be read imports nothing rather than a price of 0.
TEST_P(CatalogueTest, ImportsWorkbooksSavedByASpreadsheetApplication)
{
    // Macro string naming the directory of fixture workbooks.
    const QString fixtures = QStringLiteral(VERDALO_FIXTURES);
    // Both formats hold the same four rows; the items are deleted at the end of each pass so the
    // next pass starts from an empty table.
    for (const QString &name : { QStringLiteral("样例.xlsx"), QStringLiteral("样例.xls") }) {
        SCOPED_TRACE(name.toStdString());
        const ImportResult r = svc->importItems(fixtures + QLatin1Char('/') + name);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.imported, 4);
        const std::vector<Item> items = svc->items();
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].code, QStringLiteral("007"));
        // Prices arrive as exact unit counts, including the negative one checked below.
        EXPECT_EQ(items[0].price.units(), 385000);
        EXPECT_EQ(items[0].remark, QStringLiteral("微辣\n少油"));
        EXPECT_EQ(items[1].code, QStringLiteral("0012"));
        // A character outside the basic plane is kept intact.
        EXPECT_EQ(items[1].name, QStringLiteral("米饭𩸽"));
        EXPECT_EQ(items[2].price.units(), -12500);
        for (const Item &i : items)
            svc->deleteItem(i.id, false);
    }
    // A formula cell saved without its result fails the import with the cell's position, and
    // nothing is imported.
    const ImportResult formula = svc->importItems(fixtures + QStringLiteral("/文字公式.xls"));
    EXPECT_EQ(formula.imported, 0);
    EXPECT_EQ(formula.error,
        QStringLiteral("无法读取文件“文字公式.xls”：第1行第2列（B1）无法读取：公式的计算结果没有保存在文件中"));

    // A price past what an amount can hold is refused, not wrapped to a negative one.
    const QString path = dir.filePath(QStringLiteral("大额.xlsx"));
    QString error;
    XlsxWriter w;
    ASSERT_TRUE(w.open(path, QStringLiteral("Sheet1"), &error));
    w.addRow({ QStringLiteral("食物总类") });
    w.addRow({ QStringLiteral("蔬菜"), QStringLiteral("1"), QStringLiteral("白菜"),
        QStringLiteral("922337203685477.5808") });
    ASSERT_TRUE(w.close(&error));
    const ImportResult huge = svc->importItems(path);
    EXPECT_EQ(huge.imported, 0);
    // The refusal names the row and the price column, and the table stays empty.
    EXPECT_TRUE(huge.error.startsWith(QStringLiteral("第2行的单价"))) << huge.error.toStdString();
    EXPECT_TRUE(svc->items().empty());
}

// Runs every test once per back end, naming each instance with backendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, CatalogueTest, testing::ValuesIn(verdalo::test::allBackends()), verdalo::test::backendName);
