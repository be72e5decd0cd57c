#include "service/ranking/engine.h"

#include <utility>

#include "service/dictionary/user_dictionary.h"
#include "service/ranking/ranking.h"

namespace TavioIME {

Engine::Engine() : context_(nullptr) {}

Engine::Engine(const ConversionContext& context, RecordFunction record)
    : context_(&context), record_(std::move(record)) {}

std::vector<std::string> Engine::RankCandidates(std::string_view text) {
  return context_ ? rank_candidates(*context_, text) : rank_candidates(text);
}

std::string Engine::DefaultCommit(std::string_view text) {
  return context_ ? default_commit(*context_, text) : default_commit(text);
}

bool Engine::RecordUserWord(std::string_view word, std::string_view reading) {
  // The dispatcher calls this outside its failure guard, so nothing may
  // escape: a failure to record is reported as false like any other.
  try {
    return record_ ? record_(word, reading) : record_user_word(word, reading);
  } catch (...) {
    return false;
  }
}

}  // namespace TavioIME
