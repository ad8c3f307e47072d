#pragma once

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

// Column name to value, in the order the columns are written.
using FieldMap = std::vector<std::pair<QString, QVariant>>;
