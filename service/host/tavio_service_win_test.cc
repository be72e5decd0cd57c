// tavio_service.exe serving conversions: each request type through the
// pipe with the real engine and dictionaries, learning that survives a
// restart, and many clients converting at once.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_format.h"
#include "testing/host/service_test_support_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kAnswerTimeoutMs = 20000;

std::wstring ServiceProgram() { return TAVIO_SERVICE_EXE; }

// One decoded candidate reply. page_count is the number of pages in all, not the index of this
// one.
struct Page {
  std::vector<std::string> texts;  // always five, empty ones included
  uint16_t page_count = 0;
};

// The five entries of a candidate reply, checked to be one.
std::optional<Page> ParseCandidateReply(
    const std::optional<std::string>& frame) {
  // The header takes 8 bytes: byte 0 must be 0, byte 1 is the entry count 5, and bytes 2 and 3
  // hold the page count. Bytes 4 to 7 are not looked at here; the re-encoding at the end compares
  // them.
  if (!frame || frame->size() < 8 || (*frame)[0] != 0 || (*frame)[1] != 5) {
    return std::nullopt;
  }
  Page page;
  // Low byte first. The casts to unsigned char keep bytes of 0x80 and up from being sign-extended:
  // 0x90 0x01 gives 0x0190, which is 400.
  page.page_count =
      static_cast<uint16_t>(static_cast<unsigned char>((*frame)[2]) |
                            (static_cast<unsigned char>((*frame)[3]) << 8));
  size_t at = 8;
  for (int i = 0; i < 5; ++i) {
    // Each entry is a two-byte length and then that many bytes, so an empty one takes two bytes.
    // Both bounds are checked before the bytes are read, which keeps a truncated frame from being
    // read past its end.
    if (at + 2 > frame->size()) return std::nullopt;
    const size_t length = static_cast<unsigned char>((*frame)[at]) |
                          (static_cast<unsigned char>((*frame)[at + 1]) << 8);
    at += 2;
    if (at + length > frame->size()) return std::nullopt;
    page.texts.push_back(frame->substr(at, length));
    at += length;
  }
  // Bytes left over after the fifth entry also make the frame invalid.
  if (at != frame->size()) return std::nullopt;
  // Well-formed means: exactly what the service's encoder makes of it.
  if (EncodeCandidateReply(page.texts, page.page_count) != *frame) {
    return std::nullopt;
  }
  return page;
}

std::string CandidatesRequest(std::string_view reading, uint32_t page = 0) {
  return EncodeRequest(RequestType::Candidates, reading, page);
}

std::string BadRequest(std::string_view message) {
  return EncodeErrorReply(ResponseStatus::BadRequest, message);
}

// One service process serves the whole suite, while each test gets a connection of its own. What
// the service learns or is set to in one test can therefore still hold in the next.
class ConversionServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new TestService(ServiceProgram(), L"conv");
    // The outcome is kept so that SetUp can fail each test with a clear message before it tries to
    // connect.
    started_ = service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the service did not start";
    client_ = service_->Connect();
    ASSERT_TRUE(client_.connected());
  }

  std::optional<std::string> Exchange(const std::string& request) {
    return client_.Exchange(request, kAnswerTimeoutMs);
  }
  std::optional<Page> Candidates(std::string_view reading, uint32_t page = 0) {
    return ParseCandidateReply(Exchange(CandidatesRequest(reading, page)));
  }

  static TestService* service_;
  static bool started_;
  RawPipeClient client_;
};

TestService* ConversionServiceTest::service_ = nullptr;
bool ConversionServiceTest::started_ = false;

TEST_F(ConversionServiceTest, CandidatesComePagedFiveAtATime) {
  const std::optional<Page> first = Candidates("kanji");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->texts[0], "漢字");
  // Needed for the next step: with a single page, the request for page 1 would be answered with
  // the first page again and the texts would not differ.
  ASSERT_GE(first->page_count, 2);

  const std::optional<Page> second = Candidates("kanji", 1);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->page_count, first->page_count);
  EXPECT_NE(second->texts, first->texts);

  // A page past the end is the last page.
  const std::optional<Page> last = Candidates("kanji", first->page_count - 1);
  // Pages count from 0, so the last one is page_count - 1, and 60000 stands for an index far past
  // it.
  const std::optional<Page> beyond = Candidates("kanji", 60000);
  ASSERT_TRUE(last.has_value());
  ASSERT_TRUE(beyond.has_value());
  EXPECT_EQ(beyond->texts, last->texts);

  // Nothing to convert: five empty entries, one page.
  EXPECT_EQ(Exchange(CandidatesRequest("")), EncodeCandidateReply({}, 1));
}

TEST_F(ConversionServiceTest, DefaultCommitIsOneTextAndFourEmptyEntries) {
  // The default commit is the reading in hiragana, not the 漢字 that leads the candidates for the
  // same input.
  EXPECT_EQ(Exchange(EncodeRequest(RequestType::DefaultCommit, "kanji", 0)),
            EncodeCandidateReply({"かんじ"}, 1));
  EXPECT_EQ(Exchange(EncodeRequest(RequestType::DefaultCommit, "", 0)),
            EncodeCandidateReply({""}, 1));
}

TEST_F(ConversionServiceTest, SettingsAreAcknowledgedOrRefused) {
  struct Case {
    std::string payload;
    std::string response;
  };
  // Three fields are accepted as well as five. The value 2 passes in the first field but is out of
  // range in the second, and a trailing tab, which adds an empty sixth field, spoils the payload.
  // The last row leaves all five settings at 0 for the tests that follow.
  const Case cases[] = {
      {"1\t1\t0\t1\t1", EncodeAcknowledgement()},
      {"2\t0\t1", EncodeAcknowledgement()},
      {"0\t2\t0\t0\t0", BadRequest(kSettingsValueOutOfRange)},
      {"0\t0\t0\t0\t0\t", BadRequest(kSettingsPayloadInvalid)},
      {"0\t0\t0\t0\t0", EncodeAcknowledgement()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(EncodeRequest(RequestType::Settings, c.payload, 0)),
              c.response)
        << c.payload;
  }
}

TEST_F(ConversionServiceTest,
       SelectionIsLearnedAndComesFirstFromTheNextRequest) {
  const std::optional<Page> before = Candidates("henkan");
  ASSERT_TRUE(before.has_value());
  // A plain word further down the first page.
  std::string chosen;
  // Starts at the third entry so that the choice has to move up to become first. Empty entries and
  // those starting with '[' are passed over, and the first match ends the loop.
  for (size_t i = 2; i < before->texts.size() && chosen.empty(); ++i) {
    if (!before->texts[i].empty() && before->texts[i][0] != '[') {
      chosen = before->texts[i];
    }
  }
  ASSERT_FALSE(chosen.empty());
  // If the same text also stood first, finding it there afterwards would prove nothing.
  ASSERT_NE(before->texts[0], chosen);

  EXPECT_EQ(
      Exchange(EncodeRequest(RequestType::Selection, "henkan\t" + chosen, 0)),
      EncodeAcknowledgement());
  // Sent right after the acknowledgement, so the selection must already count by then.
  const std::optional<Page> after = Candidates("henkan");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->texts[0], chosen);

  // The payload is the reading, a tab and the chosen text; without the tab it is refused.
  EXPECT_EQ(Exchange(EncodeRequest(RequestType::Selection, "henkan", 0)),
            BadRequest("selection payload is missing separator"));
}

TEST_F(ConversionServiceTest, RegisteredWordComesFirstAndSurvivesARestart) {
  const std::string word = "束尾語";
  // The word is registered under a kana reading but asked for in romaji, so "tabiogo" has to lead
  // to the entry stored for たびおご.
  EXPECT_EQ(Exchange(EncodeRequest(RequestType::WordRegistration,
                                   "たびおご\t" + word, 0)),
            EncodeAcknowledgement());
  std::optional<Page> page = Candidates("tabiogo");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->texts[0], word);

  EXPECT_EQ(
      Exchange(EncodeRequest(RequestType::WordRegistration, "たびおご", 0)),
      BadRequest("word registration payload is missing separator"));
  // With the tab present but no word after it, the refusal carries a different message from the
  // one for a missing tab.
  EXPECT_EQ(
      Exchange(EncodeRequest(RequestType::WordRegistration, "たびおご\t", 0)),
      BadRequest("word registration payload is empty"));

  // Acknowledged means on disk: a new process over the same folder, started
  // after the old one was killed, still knows the word.
  client_.Close();
  service_->process().Kill();
  // The same TestService starts the new process, so service_ stays usable for later tests and for
  // the teardown.
  ASSERT_TRUE(service_->Start());
  client_ = service_->Connect();
  page = Candidates("tabiogo");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->texts[0], word);
}

TEST_F(ConversionServiceTest, SixteenClientsConvertAtOnce) {
  const char* const readings[] = {"kanji",   "henkan",  "nihongo",  "hashi",
                                  "toukyou", "watashi", "arigatou", "emoji"};
  // What one client alone gets, to compare with.
  std::vector<std::string> expected;
  for (const char* reading : readings) {
    // A missing reply is stored as "", which no candidate reply equals, so it shows up below as
    // wrong answers rather than passing unnoticed.
    expected.push_back(Exchange(CandidatesRequest(reading)).value_or(""));
  }
  client_.Close();

  std::atomic<int> wrong{0};
  std::atomic<int> unanswered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    // t is copied because the loop goes on changing it while the threads run. Everything else is
    // captured by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      RawPipeClient client = service_->Connect();
      for (int i = 0; i < 40; ++i) {
        // Shifts the readings by thread, so neighbours ask for different ones at the same step.
        // Thread 3 begins with "hashi" and wraps to "kanji" at i = 5, since (3 + 5) % 8 is 0.
        const size_t which = static_cast<size_t>(t + i) % std::size(readings);
        const std::string request = CandidatesRequest(readings[which]);
        std::optional<std::string> reply =
            client.Exchange(request, kAnswerTimeoutMs);
        // A thread that the loaded machine stalls past the read window
        // finds its connection dropped; it asks again on a new one, as the
        // product's client does.
        for (int retry = 0; !reply && retry < 3; ++retry) {
          client = service_->Connect();
          reply = client.Exchange(request, kAnswerTimeoutMs);
        }
        // Counted only after the first try and up to three retries have all failed. The threads
        // just count, and the checks run on the main thread.
        if (!reply) {
          ++unanswered;
        } else if (*reply != expected[which]) {
          ++wrong;
        }
      }
    });
  }
  // The counters are final only once all 16 threads, with 40 requests each, have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace TavioIME
