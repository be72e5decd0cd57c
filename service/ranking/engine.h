#ifndef TAVIOIME_SERVICE_RANKING_ENGINE_H_
#define TAVIOIME_SERVICE_RANKING_ENGINE_H_

// The conversion engine as the service serves it: ranking, default commit and
// learning over one conversion context. Stateless apart from what it is
// handed; safe to call from every pipe worker at once. All text is UTF-8.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "service/ranking/candidate_list.h"
#include "service/ranking/conversion_context.h"

namespace TavioIME {

class Engine {
 public:
  // Records one use of (word, reading); true once it is durable.
  using RecordFunction =
      std::function<bool(std::string_view word, std::string_view reading)>;
  // The same, telling a refused pair from a failed recording.
  using RecordUseFunction = std::function<RecordOutcome(
      std::string_view word, std::string_view reading)>;

  // The service's engine: system_conversion_context() and the process-wide
  // user dictionary.
  Engine();
  // An engine over other dictionaries (tests, tools). `context` must outlive
  // the engine; `record` must not throw.
  Engine(const ConversionContext& context, RecordFunction record);
  Engine(const ConversionContext& context, RecordUseFunction record_use);

  // The whole ordered candidate list, best first. May throw.
  std::vector<std::string> RankCandidates(std::string_view text);
  // The same list, made into texts as it is read. May throw.
  CandidateList RankCandidateList(std::string_view text);
  // The text to commit for the composition text. May throw.
  std::string DefaultCommit(std::string_view text);
  // True once the use of (word, reading) is durable. Never throws.
  bool RecordUserWord(std::string_view word, std::string_view reading);
  // The same, telling a refused pair from a failed recording. Never throws:
  // an escaped failure means the use was not kept.
  RecordOutcome RecordUserUse(std::string_view word, std::string_view reading);

 private:
  const ConversionContext* context_;  // null: system_conversion_context()
  RecordFunction record_;             // empty: record_use_
  RecordUseFunction record_use_;      // both empty: record_user_use
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_ENGINE_H_
