/*
 * Picks a layout by comparing a packed version number with 3.95, or gives the newer one outright
 * when no version is passed.
 */
#include "app/main_window/window_variant.h"

namespace tarvel {
namespace {

constexpr uint32_t kFirstNewMajor = 4;
constexpr uint32_t kTransitionMajor = 3;
constexpr uint32_t kFirstNewMinor = 95;

constexpr VariantChoice kW95{WindowVariant::W95, "ArpeggioW95", 1};
constexpr VariantChoice kW31{WindowVariant::W31, "ArpeggioW31", 0};

}  // namespace

VariantChoice choose_variant(uint32_t version) {
  // 0x5F03 gives major 3 and minor 95, so kW95; 0x0A03 gives 3.10, so kW31.
  const uint32_t major = version & 0xFFu;
  const uint32_t minor = (version >> 8) & 0xFFu;
  if (major >= kFirstNewMajor ||
      (major == kTransitionMajor && minor >= kFirstNewMinor))
    return kW95;
  return kW31;
}

VariantChoice variant_for_this_system() {
  return kW95;
}

}  // namespace tarvel
