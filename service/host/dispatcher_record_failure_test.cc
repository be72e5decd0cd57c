// How the dispatcher answers each outcome of recording a selection or a word
// registration: a pair that could not be kept is a failure, never an
// acknowledgement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/host/dispatcher.h"

namespace TavioIME {
namespace {

// Answers each recording with a preset outcome and counts the calls. RecordUserWord has to be
// overridden because it is pure virtual; it reports a test failure, since the dispatcher should
// reach only RecordUserUse, whose base version would have called it.
class OutcomeEngine : public ConversionEngine {
 public:
  std::vector<std::string> RankCandidates(std::string_view) override {
    return {};
  }
  std::string DefaultCommit(std::string_view) override { return ""; }
  bool RecordUserWord(std::string_view, std::string_view) override {
    ADD_FAILURE() << "the dispatcher must ask for the outcome";
    return false;
  }
  UserWordOutcome RecordUserUse(std::string_view, std::string_view) override {
    ++calls;
    return outcome;
  }

  UserWordOutcome outcome = UserWordOutcome::Recorded;
  int calls = 0;
};

TEST(DispatcherRecordFailureTest, FailedRecordingIsAnsweredAsAFailure) {
  struct Case {
    uint8_t type;
    UserWordOutcome outcome;
    std::string response;
  };
  const std::string ack = EncodeAcknowledgement();
  // Type 2 is a selection and type 5 a registration. The two differ in status only for Refused,
  // which a selection acknowledges and a registration answers with BadRequest; NotRecorded is an
  // InternalError for both, with its own text.
  const std::vector<Case> cases = {
      {2, UserWordOutcome::Recorded, ack},
      {2, UserWordOutcome::Refused, ack},
      {2, UserWordOutcome::NotRecorded,
       EncodeErrorReply(ResponseStatus::InternalError,
                        "selection could not be recorded")},
      {5, UserWordOutcome::Recorded, ack},
      {5, UserWordOutcome::Refused,
       EncodeErrorReply(ResponseStatus::BadRequest,
                        "word registration payload is empty")},
      {5, UserWordOutcome::NotRecorded,
       EncodeErrorReply(ResponseStatus::InternalError,
                        "word registration could not be recorded")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " outcome "
                                    << static_cast<int>(c.outcome));
    // A fresh engine for each row starts the call count at zero.
    OutcomeEngine engine;
    engine.outcome = c.outcome;
    RequestDispatcher dispatcher(engine);
    EXPECT_EQ(dispatcher.Dispatch(DecodedRequest{c.type, 0, "かんじ\t漢字"}),
              c.response);
    // Catches a dispatcher that retries after a failure, or that answers without asking the
    // engine.
    EXPECT_EQ(engine.calls, 1);
  }
}

// An engine that only answers true or false keeps its old meaning: false is
// a refused pair.
TEST(DispatcherRecordFailureTest, PlainFalseStaysARefusal) {
  // Leaves RecordUserUse to the base class, which turns false into Refused, so NotRecorded can
  // never come from this engine.
  class BoolEngine : public ConversionEngine {
   public:
    std::vector<std::string> RankCandidates(std::string_view) override {
      return {};
    }
    std::string DefaultCommit(std::string_view) override { return ""; }
    bool RecordUserWord(std::string_view, std::string_view) override {
      return false;
    }
  } engine;
  RequestDispatcher dispatcher(engine);
  // The same false gives two answers: the selection is acknowledged, the registration is told it
  // was refused.
  EXPECT_EQ(dispatcher.Dispatch(DecodedRequest{2, 0, "かんじ\t漢字"}),
            EncodeAcknowledgement());
  EXPECT_EQ(dispatcher.Dispatch(DecodedRequest{5, 0, "かんじ\t漢字"}),
            EncodeErrorReply(ResponseStatus::BadRequest,
                             "word registration payload is empty"));
}

}  // namespace
}  // namespace TavioIME
