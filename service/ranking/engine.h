#ifndef TAVIOIME_SERVICE_RANKING_ENGINE_H_
#define TAVIOIME_SERVICE_RANKING_ENGINE_H_

// The conversion engine behind the request dispatcher. Stateless apart from
// what it is handed; safe to call from every pipe worker at once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "service/host/dispatcher.h"
#include "service/ranking/conversion_context.h"

namespace TavioIME {

// The dispatcher's view of what the user dictionary made of a use.
[[nodiscard]] UserWordOutcome ToUserWordOutcome(RecordOutcome outcome);

class Engine : public ConversionEngine {
 public:
  // Records one use of (word, reading); true once it is durable.
  using RecordFunction =
      std::function<bool(std::string_view word, std::string_view reading)>;
  // The same, telling a refused pair from a failed recording.
  using RecordUseFunction = std::function<UserWordOutcome(
      std::string_view word, std::string_view reading)>;

  // The service's engine: system_conversion_context() and the process-wide
  // user dictionary.
  Engine();
  // An engine over other dictionaries (tests, tools). `context` must outlive
  // the engine; `record` must not throw.
  Engine(const ConversionContext& context, RecordFunction record);
  Engine(const ConversionContext& context, RecordUseFunction record_use);

  std::vector<std::string> RankCandidates(std::string_view text) override;
  std::string DefaultCommit(std::string_view text) override;
  bool RecordUserWord(std::string_view word, std::string_view reading) override;
  UserWordOutcome RecordUserUse(std::string_view word,
                                std::string_view reading) override;

 private:
  const ConversionContext* context_;  // null: system_conversion_context()
  RecordFunction record_;             // empty: record_use_
  RecordUseFunction record_use_;      // both empty: record_user_use
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_ENGINE_H_
