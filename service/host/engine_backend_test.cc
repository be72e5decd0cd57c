// The conversion engine behind the dispatcher: the service's answers to each
// request type over a small dictionary, learning included.

#include "service/host/engine_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "service/host/dispatcher.h"
#include "service/ranking/engine.h"
#include "testing/ranking/small_dictionary_test_data.h"

namespace TavioIME {
namespace {

// The engine answers the dispatcher's requests end to end.
class EngineTest : public ::testing::Test {
 protected:
  // The recorder adds to the same dictionary whose context the engine ranks with, which is how a
  // recorded pair can affect the very next request.
  EngineTest()
      : dictionary_(SmallDictionaryTexts()),
        engine_(dictionary_.context(),
                [this](std::string_view word, std::string_view reading) {
                  if (word.empty() || reading.empty()) return false;
                  // Add takes the reading first, the reverse of the recorder's own parameters.
                  dictionary_.user_words().Add(reading, word);
                  return true;
                }),
        backend_(engine_),
        dispatcher_(backend_) {}

  IpcCandidateResponse Send(RequestType type, std::string payload,
                            uint32_t argument = 0) {
    IpcCandidateResponse response;
    DecodeResponse(
        dispatcher_.Dispatch(DecodedRequest{static_cast<uint8_t>(type),
                                            argument, std::move(payload)}),
        &response);
    return response;
  }

  // The declaration order matters: each later member is built from the one before it, and
  // destruction runs the other way.
  FixtureDictionary dictionary_;
  Engine engine_;
  EngineBackend backend_;
  RequestDispatcher dispatcher_;
};

TEST_F(EngineTest, SelectionLearnsForTheNextRequest) {
  IpcCandidateResponse before = Send(RequestType::Candidates, "kanji");
  ASSERT_TRUE(before.ok);
  EXPECT_EQ(before.candidates.front(), u"漢字");
  // Picks a word that was not in front, so the change at the top of the next reply can only come
  // from learning.
  EXPECT_TRUE(Send(RequestType::Selection, "かんじ\t幹事").ok);
  IpcCandidateResponse after = Send(RequestType::Candidates, "kanji");
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.candidates.front(), u"幹事");
  EXPECT_EQ(after.pageCount, 2);
  IpcCandidateResponse second = Send(RequestType::Candidates, "kanji", 1);
  // The kana spellings follow the words on the first page.
  EXPECT_EQ(second.candidates,
            (std::vector<std::u16string>{u"感じる", u"kanji"}));
}

TEST_F(EngineTest, HelpAndDefaultCommitThroughTheDispatcher) {
  IpcCandidateResponse help = Send(RequestType::Candidates, "ta-bio", 1);
  ASSERT_TRUE(help.ok);
  ASSERT_FALSE(help.candidates.empty());
  // The list is asked for its second page, so this also shows that the edition name is rewritten
  // beyond page 0.
  EXPECT_EQ(help.candidates.front(), u"TavioIME Proヘルプ");
  EXPECT_EQ(help.pageCount, 2);

  IpcCandidateResponse commit = Send(RequestType::DefaultCommit, "vkigou");
  ASSERT_TRUE(commit.ok);
  EXPECT_EQ(commit.candidates, (std::vector<std::u16string>{u"★"}));

  // The tab at position 0 leaves the reading empty although a word is given, so the registration
  // must be answered with an error.
  EXPECT_FALSE(Send(RequestType::WordRegistration, "\t幹事").ok);
  EXPECT_TRUE(Send(RequestType::WordRegistration, "かんじ\t完璧").ok);
  // The fixture is new for each test, so the word learned in the other test cannot compete here.
  EXPECT_EQ(Send(RequestType::Candidates, "kanji").candidates.front(), u"完璧");
}

}  // namespace
}  // namespace TavioIME
