/*
 * Holds a request's candidates as up to three runs (ready texts, candidates, catalogue positions)
 * and makes display texts on demand. text() finds the run an index falls in, while texts() moves
 * the stored strings out, so the list is spent afterwards.
 */
#include "service/ranking/candidate_list.h"

#include <utility>

#include "service/ranking/candidate_text.h"
#include "service/ranking/symbol_catalogue.h"

namespace TavioIME {

CandidateList CandidateList::Annotated(std::vector<Candidate> list) {
  CandidateList out;
  out.candidates_ = std::move(list);
  return out;
}

CandidateList CandidateList::WithCatalogue(std::vector<std::string> texts,
                                           const SymbolCatalogue& catalogue,
                                           std::string_view label,
                                           std::vector<uint32_t> positions) {
  CandidateList out(std::move(texts));
  out.catalogue_ = &catalogue;
  // Only the view is kept, so the characters behind the label must outlive the list.
  out.label_ = label;
  out.positions_ = std::move(positions);
  return out;
}

std::string CandidateList::text(size_t i) const {
  if (i < texts_.size()) return texts_[i];
  // Makes the index relative to the next run: with 2 texts and 3 candidates, index 4 becomes
  // candidate 2.
  i -= texts_.size();
  if (i < candidates_.size()) return annotate(candidates_[i]);
  i -= candidates_.size();
  return labelled_text(label_, catalogue_->entries()[positions_[i]].entry.word);
}

std::vector<std::string> CandidateList::texts() && {
  if (candidates_.empty() && positions_.empty()) return std::move(texts_);
  std::vector<std::string> out = std::move(texts_);
  out.reserve(out.size() + candidates_.size() + positions_.size());
  for (Candidate& c : candidates_) out.push_back(annotate(std::move(c)));
  for (const uint32_t p : positions_) {
    out.push_back(labelled_text(label_, catalogue_->entries()[p].entry.word));
  }
  return out;
}

}  // namespace TavioIME
