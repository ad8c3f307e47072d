#pragma once

#include <QString>

namespace kel {

// The folder that holds the running executable: the application folder.
QString executable_dir();

}  // namespace kel
