#pragma once

#include <QByteArray>

#include "core/import/source_table.h"

namespace kel::import {

// Reads one worksheet of an XLSX workbook (a zip archive) into a table; `name` stands for the
// file in messages.
SourceTable read_xlsx(const QByteArray& data, const QString& name, const SourceOptions& options,
                      kel::JobControl* control);

}  // namespace kel::import
