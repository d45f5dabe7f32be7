// Messages the engine posts to the main window, each with wParam and
// lParam 0.
#pragma once

#include <cstdint>

namespace tarvel {

inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t kWmArpStarted = kWmUser + 1;      // 1025
inline constexpr uint32_t kWmArpStopped = kWmUser + 2;      // 1026
inline constexpr uint32_t kWmArpSetupNeeded = kWmUser + 3;  // 1027
// A panel's activity light went on or off (played of its object).
inline constexpr uint32_t kWmLightsChanged = kWmUser + 4;  // 1028

}  // namespace tarvel
