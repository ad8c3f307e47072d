#pragma once

#include <SQLiteCpp/Database.h>

#include "core/customer.h"

// Three statements, by the customer's key and through the orders' customer index: the cost follows
// the customer's orders. Open orders are those whose status is not one of
// kel::rules::closed_statuses().
CustomerSummary load_customer_summary(SQLite::Database& db, long long customer_id);
