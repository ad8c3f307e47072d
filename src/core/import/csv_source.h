#pragma once

#include <QChar>
#include <string_view>

#include "core/import/source_table.h"

namespace kel::import {

// The delimiter of CSV text: the one of , ; TAB | that splits the first records (read with
// their quotes) into the same number of cells most often, more cells winning a tie, the order
// above after that; a comma when none splits them.
QChar detect_delimiter(std::string_view text);

// Reads CSV text (RFC 4180 quoting, any line ends) into a table; `name` stands for the file
// in messages.
SourceTable read_csv(std::string_view data, const QString& name, const SourceOptions& options,
                     kel::JobControl* control);

}  // namespace kel::import
