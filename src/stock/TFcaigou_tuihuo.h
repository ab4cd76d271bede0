#pragma once

#include "stock/StockDocumentForm.h"

namespace verdalo {

// The stock-out window (成品出库): goods taken out of stock, and the stored stock-out documents.
class TFcaigou_tuihuo : public StockDocumentForm
{
public:
    explicit TFcaigou_tuihuo(AppContext &ctx, QWidget *parent = nullptr)
        : StockDocumentForm(ctx, StockKind::Out, parent)
    { }
};

} // namespace verdalo
