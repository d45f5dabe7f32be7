#include "platform/alsa/seq_names.h"

#include <algorithm>

#include "platform/system/client_name.h"

namespace tarvel::system {

std::string free_client_name(const std::string& base,
                             const std::vector<std::string>& taken) {
  const auto is_taken = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  // More names than clients cannot all be taken, so this ends.
  for (int copy = 1;; ++copy) {
    std::string name = numbered_client_name(base, copy);
    if (!is_taken(name)) return name;
  }
}

}  // namespace tarvel::system
