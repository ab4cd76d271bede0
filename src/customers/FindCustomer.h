#pragma once

#include "core/TextHelpers.h"
#include "customers/CustomerService.h"
#include "widgets/MessageBox.h"

#include <optional>

namespace verdalo {

// The customer a window was opened for, read again; nothing after telling the operator why (the database's own
// text, or that the customer was deleted meanwhile).
inline std::optional<Customer> findCustomerOrSay(QWidget *window, Db &main, qlonglong id)
{
    std::optional<Customer> c;
    try {
        c = CustomerService(main).find(id);
    } catch (const DbError &e) {
        MessageBox::information(window, e.message());
        return std::nullopt;
    }
    if (!c)
        MessageBox::information(window, S("没有找到该客户，可能已被删除！！"));
    return c;
}

} // namespace verdalo
