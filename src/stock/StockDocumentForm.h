#pragma once

#include "data/AppContext.h"
#include "stock/StockService.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace verdalo {

class DataGrid;

// The body of the stock-in and stock-out windows: an entry page that books a numbered document with its item
// lines, and a query page over the stored documents. The two windows differ only in their kind.
class StockDocumentForm : public QDialog
{
    Q_OBJECT
public:
    StockDocumentForm(AppContext &ctx, StockKind kind, QWidget *parent = nullptr);

    StockKind kind() const { return m_kind; }

    // Entry page.
    QTabWidget *pages = nullptr;
    QWidget *entryPage = nullptr, *queryPage = nullptr;
    QLabel *titleLabel = nullptr;
    QLineEdit *numberEdit = nullptr;
    QPushButton *renumberButton = nullptr; // stock-in only
    QDateEdit *dateEdit = nullptr;
    QComboBox *categoryBox = nullptr, *itemBox = nullptr;
    QPushButton *addButton = nullptr, *removeButton = nullptr;
    DataGrid *lineGrid = nullptr;
    QLineEdit *dueEdit = nullptr, *paidEdit = nullptr;
    QComboBox *employeeBox = nullptr;
    QLineEdit *remarkEdit = nullptr;
    QLineEdit *supplierEdit = nullptr; // stock-in only
    QPushButton *saveButton = nullptr, *closeButton = nullptr;

    // Query page.
    QDateEdit *fromDate = nullptr, *toDate = nullptr;
    QComboBox *viewBox = nullptr; // "单据表", "明细表" (and for stock-in "汇总表")
    QCheckBox *nameCheck = nullptr; // stock-in only
    QComboBox *nameBox = nullptr; // stock-in only
    QPushButton *queryButton = nullptr;
    QPushButton *deleteButton = nullptr; // stock-in only
    DataGrid *documentGrid = nullptr, *detailGrid = nullptr, *summaryGrid = nullptr;

    void renumber();
    void chooseCategory();
    void addLine();
    void removeLine();
    void save();
    void query();
    void removeStored();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Line
    {
        QString name;
        QString cost = QStringLiteral("0");
        QString quantity = QStringLiteral("1");
        Money amount;
    };
    void buildEntryPage();
    void buildQueryPage();
    void applyRights();
    void showLines(int current = -1);
    void lineEdited(int row);
    void updateTotals();
    void viewChanged();
    void showDocumentLines(int row);
    bool isStockIn() const { return m_kind == StockKind::In; }

    AppContext &m_ctx;
    StockKind m_kind;
    StockService m_svc;
    QString m_proposed;
    std::vector<Line> m_lines;
    bool m_lineRefused = false;
};

} // namespace verdalo
