// The plug-in's entry points: the LV2 descriptor over PluginInstance. The
// host calls instantiate and cleanup outside its audio thread; run from
// it. There is no state interface: every setting is a control port, which
// the host saves and restores with its session (LV2 State carries them as
// port values).
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>

#include "platform/lv2/plugin_instance.h"

namespace {

using tarvel::lv2::PluginInstance;

LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                       const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<const LV2_URID_Map*>(features[i]->data);
  }
  if (!map || !(sample_rate > 0)) return nullptr;
  return new (std::nothrow) PluginInstance(sample_rate, *map);
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
  static_cast<PluginInstance*>(handle)->connect(port, data);
}

void activate(LV2_Handle) {}

void run(LV2_Handle handle, uint32_t frames) {
  static_cast<PluginInstance*>(handle)->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
  delete static_cast<PluginInstance*>(handle);
}

const void* extension_data(const char*) {
  return nullptr;
}

const LV2_Descriptor kDescriptor = {
    tarvel::lv2::kPluginUri,
    instantiate,
    connect_port,
    activate,
    run,
    deactivate,
    cleanup,
    extension_data,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
