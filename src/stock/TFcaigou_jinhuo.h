#pragma once

#include "stock/StockDocumentForm.h"

namespace verdalo {

// The stock-in window (成品入库): goods booked into stock, and the stored stock-in documents.
class TFcaigou_jinhuo : public StockDocumentForm
{
public:
    explicit TFcaigou_jinhuo(AppContext &ctx, QWidget *parent = nullptr)
        : StockDocumentForm(ctx, StockKind::In, parent)
    { }
};

} // namespace verdalo
