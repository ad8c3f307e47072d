#include "core/import/xlsx_source.h"

namespace kel::import {

SourceTable read_xlsx(const QByteArray&, const QString& name, const SourceOptions&,
                      kel::JobControl*) {
    throw SourceError(QStringLiteral("import_source_not_table"), {name});
}

}  // namespace kel::import
