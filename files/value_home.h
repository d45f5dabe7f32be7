// How the file reader and writer reach a global value: a field of DllData
// or of the window position, taken and given whole.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/records.h"
#include "engine/tempo.h"
#include "files/stored_values.h"

namespace tarvel {

// Where a global value lives while the program runs, and its width in the
// files, which is always the width of the field that holds it. `give`
// stores a loaded value; the tempo goes through set_tempo so that its
// increment follows.
struct ValueHome {
  int width;
  int32_t (*take)(const DllData& data, const WindowPosition& position) noexcept;
  void (*give)(int32_t value, DllData& data, WindowPosition& position) noexcept;
};

namespace home_detail {

template <class T>
struct Plain {
  using type = T;
};
template <class T>
struct Plain<SharedField<T>> {
  using type = T;
};

template <auto Field>
using FieldType = typename Plain<
    std::remove_cvref_t<decltype(std::declval<DllData&>().*Field)>>::type;

template <auto Field>
int32_t take_from_data(const DllData& data, const WindowPosition&) noexcept {
  return static_cast<FieldType<Field>>(data.*Field);
}

template <auto Field>
void give_to_data(int32_t value, DllData& data, WindowPosition&) noexcept {
  data.*Field = static_cast<FieldType<Field>>(value);
}

template <auto Field>
int32_t take_from_position(const DllData&,
                           const WindowPosition& position) noexcept {
  return position.*Field;
}

template <auto Field>
void give_to_position(int32_t value, DllData&,
                      WindowPosition& position) noexcept {
  position.*Field = value;
}

inline void give_tempo(int32_t value, DllData& data, WindowPosition&) noexcept {
  set_tempo(data, value);
}

}  // namespace home_detail

template <auto Field>
inline constexpr ValueHome kInDllData = {sizeof(home_detail::FieldType<Field>),
                                         &home_detail::take_from_data<Field>,
                                         &home_detail::give_to_data<Field>};

template <auto Field>
inline constexpr ValueHome kInWindowPosition = {
    sizeof(std::declval<WindowPosition&>().*Field),
    &home_detail::take_from_position<Field>,
    &home_detail::give_to_position<Field>};

inline constexpr ValueHome kTempoHome = {kInDllData<&DllData::tempo_x100>.width,
                                         kInDllData<&DllData::tempo_x100>.take,
                                         &home_detail::give_tempo};

}  // namespace tarvel
