// Window and dialog layouts as data: every control with its identifier,
// kind, text and rectangle in dialog units.
#pragma once

#include <span>

namespace tarvel {

enum class ControlKind {
  GrayFrame,
  DropDownList,
  CheckBox,
  RadioButton,
  GroupBox,
  Label,
  CenteredLabel,
  Edit,
  HorizontalScrollBar,
  PushButton,
  DefaultPushButton,
};

inline constexpr int kNoControlId = -1;

struct ControlTemplate {
  int id;  // kNoControlId for labels and frames that nothing addresses
  ControlKind kind;
  const char* text;
  int x, y, width,
      height;  // dialog units; a list's height is its opened height
};

struct DialogTemplate {
  const char* name;
  const char* title;
  int x, y, width, height;  // dialog units
  std::span<const ControlTemplate> controls;
};

}  // namespace tarvel
