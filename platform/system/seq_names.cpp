#include "platform/system/seq_names.h"

#include <algorithm>

namespace tarvel::system {

std::string free_client_name(const std::string& base,
                             const std::vector<std::string>& taken) {
  const auto is_taken = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  if (!is_taken(base)) return base;
  // More names than clients cannot all be taken, so this ends.
  for (std::size_t number = 2;; ++number) {
    std::string name = base + " " + std::to_string(number);
    if (!is_taken(name)) return name;
  }
}

}  // namespace tarvel::system
