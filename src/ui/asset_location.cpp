/*
 * Asks the kernel for the running program's path and picks the installed folder only when it holds
 * colors.json; otherwise the compiled-in folder serves.
 */
#include "ui/asset_location.h"

#include <system_error>

namespace tessary::ui {

std::filesystem::path installedAssetsFolder(const std::filesystem::path& program) {
  // The first parent drops the file name, the second its folder: /opt/t/bin/app gives
  // /opt/t/share/tessary/assets.
  return program.parent_path().parent_path() / "share" / "tessary" / "assets";
}

const std::filesystem::path& assetsFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      const std::filesystem::path installed = installedAssetsFolder(program);
      if (std::filesystem::is_regular_file(installed / "colors.json", error))
        return installed;
    }
    return std::filesystem::path(TESSARY_ASSETS_DIR);
  }();
  return folder;
}

}  // namespace tessary::ui
