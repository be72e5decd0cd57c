/*
 * Routes the service's requests to the ranking functions, using either the context handed in or
 * the system one. Learning goes through a replaceable recorder, and failures there become a result
 * value, while exceptions from ranking pass to the caller.
 */
#include "service/ranking/engine.h"

#include <utility>

#include "service/dictionary/user_dictionary.h"
#include "service/ranking/ranking.h"

namespace TavioIME {

// Leaves the context null instead of fetching it, so constructing an engine does not load the
// dictionaries.
Engine::Engine() : context_(nullptr) {}

Engine::Engine(const ConversionContext& context, RecordFunction record)
    : context_(&context), record_(std::move(record)) {}

Engine::Engine(const ConversionContext& context, RecordUseFunction record_use)
    : context_(&context), record_use_(std::move(record_use)) {}

std::vector<std::string> Engine::RankCandidates(std::string_view text) {
  return context_ ? rank_candidates(*context_, text) : rank_candidates(text);
}

CandidateList Engine::RankCandidateList(std::string_view text) {
  return rank_candidate_list(context_ ? *context_ : system_conversion_context(),
                             text);
}

std::string Engine::DefaultCommit(std::string_view text) {
  return context_ ? default_commit(*context_, text) : default_commit(text);
}

bool Engine::RecordUserWord(std::string_view word, std::string_view reading) {
  // Refused and NotRecorded both become false; callers that must tell them apart use
  // RecordUserUse.
  return RecordUserUse(word, reading) == RecordOutcome::Recorded;
}

RecordOutcome Engine::RecordUserUse(std::string_view word,
                                    std::string_view reading) {
  // The dispatcher calls this outside its failure guard, so nothing may
  // escape: an escaped failure means the use was not kept.
  try {
    // An empty std::function tests false, so the default engine falls through both checks to the
    // process-wide dictionary.
    if (record_) {
      return record_(word, reading) ? RecordOutcome::Recorded
                                    : RecordOutcome::Refused;
    }
    if (record_use_) return record_use_(word, reading);
    return record_user_use(word, reading);
  } catch (...) {
    return RecordOutcome::NotRecorded;
  }
}

}  // namespace TavioIME
