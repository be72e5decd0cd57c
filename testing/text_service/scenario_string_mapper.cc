/*
 * Supplies the portable mapper as one shared instance, built on first use.
 */
#include "testing/text_service/scenario_string_mapper.h"

namespace TavioIME::testing {

const StringMapper& ScenarioStringMapper() {
  static const PortableStringMapper mapper;
  return mapper;
}

}  // namespace TavioIME::testing
