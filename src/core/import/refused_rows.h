#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/import/import_plan.h"

// The rows an import refused, written out for the clerk to mend and import again.
namespace kel::import {

// Where the refused rows of `source` go: beside it, "<name>-refused.csv".
QString refused_rows_path(const QString& source);

// Writes the refused rows of `plan` (made from `rows`) to `path`: the file's own columns under
// `headers` and a last column with the reason in the interface language, separated by
// `delimiter` as the file was (a comma when none is given), in UTF-8 with a byte order mark so
// that spreadsheet programs read it as such. The file appears whole or not at
// all. Throws std::runtime_error with the system's reason when it cannot be written.
void write_refused_rows(const QString& path, const QStringList& headers,
                        const std::vector<QStringList>& rows, const Plan& plan,
                        QChar delimiter = QChar());

}  // namespace kel::import
