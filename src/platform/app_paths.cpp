#include "platform/app_paths.h"

#include <filesystem>
#include <system_error>

namespace kel {

QString executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return QString::fromStdString(std::filesystem::current_path(ec).string());
    }
    return QString::fromStdString(exe.parent_path().string());
}

}  // namespace kel
