#ifndef TAVIOIME_TESTING_TEXT_SERVICE_SCENARIO_STRING_MAPPER_H_
#define TAVIOIME_TESTING_TEXT_SERVICE_SCENARIO_STRING_MAPPER_H_

#include "text_service/map_string.h"

namespace TavioIME::testing {

// The mapping keystroke scenarios run with: the system's under Windows (and
// Wine), the portable one elsewhere. Lives for the whole process.
const StringMapper& ScenarioStringMapper();

}  // namespace TavioIME::testing

#endif  // TAVIOIME_TESTING_TEXT_SERVICE_SCENARIO_STRING_MAPPER_H_
