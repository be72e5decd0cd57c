#ifndef TAVIOIME_SERVICE_RANKING_CANDIDATE_LIST_H_
#define TAVIOIME_SERVICE_RANKING_CANDIDATE_LIST_H_

// The ordered candidate list of one request, made into display texts only
// where they are read: the service sends one page of five from lists of
// hundreds (a palette holds about 1,500), so it makes five texts, not all.
// All text is UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/ranking/candidate.h"

namespace TavioIME {

class SymbolCatalogue;

class CandidateList {
 public:
  CandidateList() = default;
  // Display texts made already.
  explicit CandidateList(std::vector<std::string> texts)
      : texts_(std::move(texts)) {}
  // Candidates whose display texts are annotate() of each.
  [[nodiscard]] static CandidateList Annotated(std::vector<Candidate> list);
  // `texts`, then the words of the catalogue entries at `positions`, each
  // labelled with `label`. The catalogue must outlive the list.
  [[nodiscard]] static CandidateList WithCatalogue(
      std::vector<std::string> texts, const SymbolCatalogue& catalogue,
      std::string_view label, std::vector<uint32_t> positions);

  // Number of texts, empty page fillers included.
  [[nodiscard]] size_t size() const {
    return texts_.size() + candidates_.size() + positions_.size();
  }
  // Text `i` (below size()).
  [[nodiscard]] std::string text(size_t i) const;
  // Every text, in order.
  [[nodiscard]] std::vector<std::string> texts() &&;

 private:
  std::vector<std::string> texts_;
  std::vector<Candidate> candidates_;
  const SymbolCatalogue* catalogue_ = nullptr;
  std::string_view label_;
  std::vector<uint32_t> positions_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_CANDIDATE_LIST_H_
