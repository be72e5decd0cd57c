/*
 * Supplies the Windows mapper as one shared instance, built on first use.
 */
#include "testing/text_service/scenario_string_mapper.h"
#include "text_service/map_string_win.h"

namespace TavioIME::testing {

const StringMapper& ScenarioStringMapper() {
  static const WindowsStringMapper mapper;
  return mapper;
}

}  // namespace TavioIME::testing
