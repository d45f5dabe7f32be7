// Which of the two main window layouts the program uses. The choice
// follows the system's version number where the system has one of the
// kind the layouts were made for; elsewhere the newer layout is used.
#pragma once

#include <cstdint>

#include "resources/main_window_templates.h"

namespace tarvel {

struct VariantChoice {
  WindowVariant variant;
  const char* name;  // the layout's and the window class's name
  int w95_look;      // 1: idle activity lights are gray, 0: white
};

// From a version number whose lowest byte is the major version and whose
// next byte is the minor version: 4.0 and later, and 3.95 and later, get
// "ArpeggioW95"; earlier versions "ArpeggioW31".
VariantChoice choose_variant(uint32_t version);

// This system has no such version number: always "ArpeggioW95".
VariantChoice variant_for_this_system();

}  // namespace tarvel
