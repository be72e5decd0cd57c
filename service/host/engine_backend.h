#ifndef TAVIOIME_SERVICE_HOST_ENGINE_BACKEND_H_
#define TAVIOIME_SERVICE_HOST_ENGINE_BACKEND_H_

// The conversion engine as the dispatcher's backend. The host depends on the
// engine, never the other way round, so the adapter lives here.

#include <string>
#include <string_view>
#include <vector>

#include "service/host/dispatcher.h"
#include "service/ranking/engine.h"

namespace TavioIME {

// The dispatcher's view of what the user dictionary made of a use.
[[nodiscard]] constexpr UserWordOutcome ToUserWordOutcome(
    RecordOutcome outcome) {
  switch (outcome) {
    case RecordOutcome::Recorded:
      return UserWordOutcome::Recorded;
    case RecordOutcome::Refused:
      return UserWordOutcome::Refused;
    case RecordOutcome::NotRecorded:
      break;
  }
  return UserWordOutcome::NotRecorded;
}

class EngineBackend final : public ConversionEngine {
 public:
  // `engine` must outlive the backend.
  explicit EngineBackend(Engine& engine) : engine_(engine) {}

  std::vector<std::string> RankCandidates(std::string_view text) override {
    return engine_.RankCandidates(text);
  }
  CandidatePage RankPage(std::string_view text, uint64_t requested) override {
    const CandidateList list = engine_.RankCandidateList(text);
    const PageBounds bounds = CandidatePageBounds(list.size(), requested);
    CandidatePage page;
    page.page_count = bounds.page_count;
    for (size_t i = bounds.first; i < bounds.last; ++i) {
      page.texts.push_back(list.text(i));
    }
    return page;
  }
  std::string DefaultCommit(std::string_view text) override {
    return engine_.DefaultCommit(text);
  }
  bool RecordUserWord(std::string_view word,
                      std::string_view reading) override {
    return engine_.RecordUserWord(word, reading);
  }
  UserWordOutcome RecordUserUse(std::string_view word,
                                std::string_view reading) override {
    return ToUserWordOutcome(engine_.RecordUserUse(word, reading));
  }

 private:
  Engine& engine_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_ENGINE_BACKEND_H_
