/*
 * Answers one decoded request with one encoded response frame. The type byte picks a handler,
 * which asks the conversion engine or stores the client's input settings, then encodes candidates,
 * an acknowledgement or an error reply. Exceptions from ranking and from the default commit are
 * caught here and become InternalError replies, while malformed payloads become BadRequest. The
 * five settings bytes are shared between concurrent calls under settings_lock_; candidate lists
 * are not kept, so each page request ranks again.
 */
#include "service/host/dispatcher.h"

#include <algorithm>
#include <mutex>

namespace TavioIME {
namespace {

// This name is a prefix of the Pro name, so plain replacement would turn "TavioIME Pro" into
// "TavioIME Pro Pro"; RewriteEditionName therefore looks for the longer name first.
constexpr std::string_view kEditionName = "TavioIME";
constexpr std::string_view kProEditionName = "TavioIME Pro";

constexpr std::string_view kCandidateRankingPanicked =
    "candidate ranking panicked";
constexpr std::string_view kDefaultCommitPanicked = "default commit panicked";
constexpr std::string_view kSelectionMissingSeparator =
    "selection payload is missing separator";
constexpr std::string_view kRegistrationMissingSeparator =
    "word registration payload is missing separator";
constexpr std::string_view kRegistrationEmpty =
    "word registration payload is empty";
constexpr std::string_view kSelectionNotRecorded =
    "selection could not be recorded";
constexpr std::string_view kRegistrationNotRecorded =
    "word registration could not be recorded";

}  // namespace

PageBounds CandidatePageBounds(size_t total, uint64_t requested) {
  PageBounds bounds;
  // Rounds up: with five per reply, 12 texts give (12 + 4) / 5 = 3 pages, and a request for page 7
  // becomes page 2, positions [10, 12).
  bounds.page_count = (total + kCandidatesPerReply - 1) / kCandidatesPerReply;
  // An empty list is handled apart because page_count - 1 would wrap round to a huge value and
  // clamp nothing.
  const uint64_t page =
      bounds.page_count == 0
          ? 0
          : std::min<uint64_t>(requested, bounds.page_count - 1);
  // The page is already clamped, so the product cannot overflow however large the request was.
  bounds.first = static_cast<size_t>(page * kCandidatesPerReply);
  bounds.last = std::min(total, bounds.first + kCandidatesPerReply);
  return bounds;
}

std::string RewriteEditionName(std::string_view text) {
  if (text.find(kProEditionName) != std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  size_t start = 0;
  for (size_t hit = text.find(kEditionName); hit != std::string_view::npos;
       hit = text.find(kEditionName, start)) {
    out.append(text.substr(start, hit - start)).append(kProEditionName);
    // The search resumes in the source text behind the replaced name, so inserted text is never
    // scanned again.
    start = hit + kEditionName.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string RequestDispatcher::Dispatch(const DecodedRequest& request) {
  switch (static_cast<RequestType>(request.type)) {
    case RequestType::Candidates:
      return HandleCandidates(request);
    case RequestType::Selection:
      return HandleUserWord(request, /*registration=*/false);
    case RequestType::Settings:
      return HandleSettings(request);
    case RequestType::DefaultCommit:
      return HandleDefaultCommit(request);
    case RequestType::WordRegistration:
      return HandleUserWord(request, /*registration=*/true);
  }
  return EncodeErrorReply(ResponseStatus::UnsupportedType,
                          kUnsupportedRequestType);
}

std::string RequestDispatcher::HandleCandidates(const DecodedRequest& request) {
  CandidatePage paged;
  // One faulty conversion must not end the worker or the connection.
  try {
    paged = engine_.RankPage(request.payload, request.argument);
    // Runs after paging, so only the texts being sent are rewritten; an empty text stays empty and
    // keeps its place.
    for (std::string& text : paged.texts) text = RewriteEditionName(text);
  } catch (...) {
    return EncodeErrorReply(ResponseStatus::InternalError,
                            kCandidateRankingPanicked);
  }
  // An empty list has zero pages, but the reply reports one.
  return EncodeCandidateReply(paged.texts,
                              std::max<uint64_t>(paged.page_count, 1));
}

std::string RequestDispatcher::HandleDefaultCommit(
    const DecodedRequest& request) {
  std::vector<std::string> entries;
  try {
    // The commit text goes out as the engine gave it, without the edition rewrite that candidates
    // get.
    entries.push_back(engine_.DefaultCommit(request.payload));
  } catch (...) {
    return EncodeErrorReply(ResponseStatus::InternalError,
                            kDefaultCommitPanicked);
  }
  return EncodeCandidateReply(entries, 1);
}

std::string RequestDispatcher::HandleSettings(const DecodedRequest& request) {
  const SettingsParseResult parsed = ParseSettingsPayload(request.payload);
  if (!parsed.ok) {
    return EncodeErrorReply(ResponseStatus::BadRequest, parsed.error);
  }
  {
    // Parsing is over before the lock is taken, so a refused payload leaves the old record whole.
    // Holding the lock exclusively makes the five writes appear as one to settings().
    std::unique_lock lock(settings_lock_);
    // The index order must match the InputState initialiser in settings().
    settings_[0] = static_cast<uint8_t>(parsed.state.inputMode);
    settings_[1] = static_cast<uint8_t>(parsed.state.fullWidth);
    settings_[2] = static_cast<uint8_t>(parsed.state.keyboardLayout);
    settings_[3] = static_cast<uint8_t>(parsed.state.punctuationStyle);
    settings_[4] = static_cast<uint8_t>(parsed.state.upperCase);
  }
  return EncodeAcknowledgement();
}

std::string RequestDispatcher::HandleUserWord(const DecodedRequest& request,
                                              bool registration) {
  const std::string_view payload = request.payload;
  const size_t tab = payload.find('\t');
  if (tab == std::string_view::npos) {
    return EncodeErrorReply(ResponseStatus::BadRequest,
                            registration ? kRegistrationMissingSeparator
                                         : kSelectionMissingSeparator);
  }
  const std::string_view reading = payload.substr(0, tab);
  // Later tabs stay in the word. A tab at the very end gives an empty word, which is left to the
  // engine to judge.
  const std::string_view word = payload.substr(tab + 1);
  // The payload carries the reading first, but the engine takes the word first.
  switch (engine_.RecordUserUse(word, reading)) {
    case UserWordOutcome::Recorded:
      break;
    case UserWordOutcome::Refused:
      // A selection is fire-and-forget for the text service, so only a
      // registration reports that the pair was not taken.
      if (registration) {
        return EncodeErrorReply(ResponseStatus::BadRequest, kRegistrationEmpty);
      }
      break;
    case UserWordOutcome::NotRecorded:
      // A fine pair that could not be kept is the service's failure, and an
      // acknowledgement would tell the user the word was learned.
      return EncodeErrorReply(
          ResponseStatus::InternalError,
          registration ? kRegistrationNotRecorded : kSelectionNotRecorded);
  }
  return EncodeAcknowledgement();
}

InputState RequestDispatcher::settings() const {
  std::shared_lock lock(settings_lock_);
  return InputState{settings_[0], settings_[1], settings_[2], settings_[3],
                    settings_[4]};
}

}  // namespace TavioIME
