// The program's file name, as its lines on stderr begin with it.
#pragma once

namespace tarvel {

inline constexpr const char* kExecutableName = "tarvelmain";

}  // namespace tarvel
