#include "widgetkit/desktop/place_memory.h"

#include <exception>
#include <sstream>
#include <vector>

#include "base/files.h"

namespace tessary::widgetkit::desktop {

PlaceMemory::PlaceMemory(std::filesystem::path file) : file_(std::move(file)) {
  auto text = readRegularFile(file_, kSmallStateFile);
  if (!text)
    return;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    // The monitor's name may hold spaces: the last three words are the family and the place.
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;)
      parts.push_back(word);
    if (parts.size() < 4)
      continue;
    try {
      const int x = std::stoi(parts[parts.size() - 2]);
      const int y = std::stoi(parts.back());
      std::string monitor = parts[0];
      for (std::size_t i = 1; i + 3 < parts.size(); ++i)
        monitor += ' ' + parts[i];
      places_[{monitor, parts[parts.size() - 3]}] = {x, y};
    } catch (const std::exception&) {
      continue;  // a damaged line is forgotten
    }
  }
}

std::optional<std::pair<int, int>> PlaceMemory::placeOf(const std::string& monitor,
                                                        const std::string& family) const {
  auto found = places_.find({monitor, family});
  if (found == places_.end())
    return std::nullopt;
  return found->second;
}

void PlaceMemory::remember(const std::string& monitor, const std::string& family,
                           std::pair<int, int> place) {
  places_[{monitor, family}] = place;
  std::string text;
  for (const auto& [key, at] : places_)
    text += key.first + ' ' + key.second + ' ' + std::to_string(at.first) + ' ' +
            std::to_string(at.second) + '\n';
  if (!file_.parent_path().empty())
    (void)createFolders(file_.parent_path(), 0700);
  (void)writeFileAtomically(file_, text, 0600);
}

}  // namespace tessary::widgetkit::desktop
