#ifndef TAVIOIME_SERVICE_HOST_DISPATCHER_H_
#define TAVIOIME_SERVICE_HOST_DISPATCHER_H_

// Turns one decoded request into the bytes of one response frame. Called
// concurrently by every pipe worker; never fails as a whole.

#include <cstdint>
#include <shared_mutex>  // std::shared_lock
#include <string>
#include <string_view>
#include <vector>

#include "protocol/input_state.h"
#include "protocol/shared_mutex.h"
#include "protocol/wire_format.h"

namespace TavioIME {

// What became of a use handed to the user dictionary.
enum class UserWordOutcome {
  Recorded = 0,     // durable and counted
  Refused = 1,      // reading or word empty after normalisation
  NotRecorded = 2,  // the pair was fine but could not be kept (file step,
                    // lock, link or special file in the way)
};

// One page of a candidate list and the list's number of pages (0 for an
// empty list).
struct CandidatePage {
  std::vector<std::string> texts;
  uint64_t page_count = 0;
};

// The page `requested` of a list of `total` texts (the last page when it
// lies beyond): positions [first, last).
struct PageBounds {
  size_t first = 0;
  size_t last = 0;
  uint64_t page_count = 0;
};
[[nodiscard]] PageBounds CandidatePageBounds(size_t total, uint64_t requested);

// The conversion engine as the dispatcher sees it. Implementations must be
// safe to call from many threads at once. All text is UTF-8.
class ConversionEngine {
 public:
  virtual ~ConversionEngine() = default;

  // The whole ordered candidate list for the typed text, best first. May
  // hold empty texts. May throw; the dispatcher contains it.
  virtual std::vector<std::string> RankCandidates(std::string_view text) = 0;

  // Page `requested` of that list (CandidatePageBounds). Engines that can
  // make one page without the whole list override it. May throw.
  virtual CandidatePage RankPage(std::string_view text, uint64_t requested) {
    std::vector<std::string> all = RankCandidates(text);
    const PageBounds bounds = CandidatePageBounds(all.size(), requested);
    CandidatePage page;
    page.page_count = bounds.page_count;
    for (size_t i = bounds.first; i < bounds.last; ++i) {
      page.texts.push_back(std::move(all[i]));
    }
    return page;
  }

  // The text to commit for the composition text. May throw.
  virtual std::string DefaultCommit(std::string_view text) = 0;

  // Records a use of (word, reading) in the user dictionary. True only once
  // the use is durable; false for an empty reading or word after
  // normalisation or a failed file step. Must not throw.
  virtual bool RecordUserWord(std::string_view word,
                              std::string_view reading) = 0;

  // The same, telling a refused pair from a failed recording. Engines that
  // cannot tell them apart report every false as a refusal. Must not throw.
  virtual UserWordOutcome RecordUserUse(std::string_view word,
                                        std::string_view reading) {
    return RecordUserWord(word, reading) ? UserWordOutcome::Recorded
                                         : UserWordOutcome::Refused;
  }
};

// Every "TavioIME" not already part of a "TavioIME Pro" text becomes
// "TavioIME Pro"; a text naming "TavioIME Pro" anywhere is left alone.
[[nodiscard]] std::string RewriteEditionName(std::string_view text);

class RequestDispatcher {
 public:
  explicit RequestDispatcher(ConversionEngine& engine) : engine_(engine) {}
  RequestDispatcher(const RequestDispatcher&) = delete;
  RequestDispatcher& operator=(const RequestDispatcher&) = delete;

  // Response frame bytes for the request (payload already strict UTF-8).
  [[nodiscard]] std::string Dispatch(const DecodedRequest& request);

  // The input settings last accepted from a client (all zero before).
  [[nodiscard]] InputState settings() const;

 private:
  std::string HandleCandidates(const DecodedRequest& request);
  std::string HandleDefaultCommit(const DecodedRequest& request);
  std::string HandleSettings(const DecodedRequest& request);
  std::string HandleUserWord(const DecodedRequest& request, bool registration);

  ConversionEngine& engine_;
  mutable SharedMutex settings_lock_;
  // inputMode, fullWidth, keyboardLayout, punctuationStyle, upperCase.
  uint8_t settings_[5] = {0, 0, 0, 0, 0};
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_DISPATCHER_H_
