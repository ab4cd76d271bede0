#pragma once

#include "data/AppContext.h"
#include "stock/StockService.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace verdalo {

class DataGrid;

// "分店库存查询及修改": each branch's stock per item, listed by branch and item, edited in place, and rebuilt
// from the stores and the catalogue.
class TFfendian_kucun : public QDialog
{
    Q_OBJECT
public:
    explicit TFfendian_kucun(AppContext &ctx, QWidget *parent = nullptr);

    QCheckBox *branchCheck = nullptr, *itemCheck = nullptr;
    QComboBox *branchBox = nullptr, *itemBox = nullptr;
    QPushButton *initialiseButton = nullptr, *queryButton = nullptr;
    DataGrid *grid = nullptr;

    void query();
    void initialise();
    void done(int result) override;

private:
    void showStock(const std::vector<BranchStockRow> &rows);
    void rowEdited(int row);

    AppContext &m_ctx;
    StockService m_svc;
    bool m_refused = false;
};

} // namespace verdalo
