/*
 * Drives RequestDispatcher through Dispatch with a scripted engine and checks the frames that come
 * back. Successful candidate replies are mostly decoded and compared as UTF-16 texts, while errors
 * and acknowledgements are compared byte for byte with what the encoder produces. The cases cover
 * paging, the edition name, contained exceptions, encoder limits, tab splitting, settings and
 * unknown types, and the last test mixes settings writes with reads from several threads. Numeric
 * request types are written out on purpose in the helpers' calls: 1 candidates, 2 selection, 3
 * settings, 4 default commit, 5 registration.
 */
#include "service/host/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TavioIME {
namespace {

// Returns given lists, throws on demand, and refuses registrations of one
// chosen reading.
class FakeEngine : public ConversionEngine {
 public:
  std::vector<std::string> RankCandidates(std::string_view text) override {
    // Throws before noting the input, so last_rank_input holds the text of the last ranking that
    // succeeded.
    if (throw_on_rank) throw std::runtime_error("boom");
    last_rank_input = std::string(text);
    return candidates;
  }
  std::string DefaultCommit(std::string_view text) override {
    // A different exception type from the ranking one, so the two handlers are tried with both a
    // runtime_error and a bad_alloc.
    if (throw_on_commit) throw std::bad_alloc();
    return commit;
  }
  bool RecordUserWord(std::string_view word,
                      std::string_view reading) override {
    // Stored as (reading, word), the reverse of the parameter order, and stored before the
    // verdict, so refused pairs count as calls too.
    recorded.emplace_back(std::string(reading), std::string(word));
    // RecordUserUse is not overridden, so a false here reaches the dispatcher as Refused.
    return reading != refused_reading && !word.empty();
  }

  std::vector<std::string> candidates;
  std::string commit;
  std::string refused_reading = "だめ";
  bool throw_on_rank = false;
  bool throw_on_commit = false;
  std::string last_rank_input;
  std::vector<std::pair<std::string, std::string>> recorded;
};

DecodedRequest Request(uint8_t type, std::string payload,
                       uint32_t argument = 0) {
  return DecodedRequest{type, argument, std::move(payload)};
}

// Ignores the result of DecodeResponse; callers look at the ok field when success matters.
IpcCandidateResponse Decode(const std::string& frame) {
  IpcCandidateResponse response;
  DecodeResponse(frame, &response);
  return response;
}

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  // Appended, not "c" + std::to_string(i): g++ 12 warns falsely about
  // prepending to a temporary string (-Wrestrict).
  for (int i = 1; i <= n; ++i)
    out.push_back(std::string("c").append(std::to_string(i)));
  return out;
}

std::vector<std::u16string> Wide(std::initializer_list<const char16_t*> texts) {
  std::vector<std::u16string> out;
  for (const char16_t* t : texts) out.emplace_back(t);
  return out;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Must stay declared before dispatcher_, which keeps a reference to it: members are built in
  // this order and destroyed in reverse.
  FakeEngine engine_;
  RequestDispatcher dispatcher_{engine_};
};

TEST_F(DispatcherTest, PagesClampToTheLastPage) {
  struct Case {
    int count;
    uint32_t page;
    std::vector<std::u16string> expected;
    uint16_t pages;
  };
  // Twelve texts make three pages, so pages 7 and 0xFFFFFFFF both land on the last one with c11
  // and c12. Five texts fill exactly one page, so asking for page 1 repeats page 0, while a sixth
  // text opens a second page. An empty list still reports one page.
  const std::vector<Case> cases = {
      {12, 0, Wide({u"c1", u"c2", u"c3", u"c4", u"c5"}), 3},
      {12, 1, Wide({u"c6", u"c7", u"c8", u"c9", u"c10"}), 3},
      {12, 7, Wide({u"c11", u"c12"}), 3},
      {12, 0xFFFFFFFF, Wide({u"c11", u"c12"}), 3},
      {5, 1, Wide({u"c1", u"c2", u"c3", u"c4", u"c5"}), 1},
      {6, 1, Wide({u"c6"}), 2},
      {0, 0, {}, 1},
      {0, 4, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " candidates, page " +
                 std::to_string(c.page));
    engine_.candidates = Numbered(c.count);
    const std::string frame = dispatcher_.Dispatch(Request(1, "kanji", c.page));
    const IpcCandidateResponse response = Decode(frame);
    ASSERT_TRUE(response.ok) << response.errorMessage;
    EXPECT_EQ(response.candidates, c.expected);
    EXPECT_EQ(response.pageCount, c.pages);
    // Read from the raw frame because the decoded list leaves out empty entries: the page with c11
    // and c12 decodes to two texts although the frame counts five.
    EXPECT_EQ(static_cast<unsigned char>(frame[1]), 5);  // always five entries
  }
  EXPECT_EQ(engine_.last_rank_input, "kanji");
}

TEST_F(DispatcherTest, EmptyTextsKeepTheirPlaces) {
  // Six texts with the empty ones counted: "c" is the sixth and falls on page 1. Were empty texts
  // dropped before paging, all three letters would fit on page 0.
  engine_.candidates = {"a", "", "b", "", "", "c"};
  EXPECT_EQ(Decode(dispatcher_.Dispatch(Request(1, "x", 0))).candidates,
            Wide({u"a", u"b"}));
  const IpcCandidateResponse second =
      Decode(dispatcher_.Dispatch(Request(1, "x", 1)));
  EXPECT_EQ(second.candidates, Wide({u"c"}));
  EXPECT_EQ(second.pageCount, 2);
}

TEST(EditionName, Rewrite) {
  // The fourth row shows that one Pro name anywhere protects the whole text, even a bare name
  // after it. Matching is case-sensitive, and in the seventh row the search resumes at offset 8,
  // right where the second name begins.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TavioIMEヘルプ", "TavioIME Proヘルプ"},
      {"TavioIME Pro", "TavioIME Pro"},
      {"TavioIME と TavioIME", "TavioIME Pro と TavioIME Pro"},
      {"TavioIME Pro と TavioIME", "TavioIME Pro と TavioIME"},
      {"tavioime", "tavioime"},
      {"TAVIOIME", "TAVIOIME"},
      {"TavioIMETavioIME", "TavioIME ProTavioIME Pro"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RewriteEditionName(in), out);
}

TEST_F(DispatcherTest, RewriteAppliesToCandidatesNotToDefaultCommit) {
  engine_.candidates = {"TavioIMEヘルプ"};
  engine_.commit = "TavioIME";
  EXPECT_EQ(Decode(dispatcher_.Dispatch(Request(1, "x"))).candidates,
            Wide({u"TavioIME Proヘルプ"}));
  const IpcCandidateResponse commit =
      Decode(dispatcher_.Dispatch(Request(4, "x")));
  // The same name that is rewritten as a candidate must come back unchanged here, since this is
  // the text to be committed.
  EXPECT_EQ(commit.candidates, Wide({u"TavioIME"}));
  EXPECT_EQ(commit.pageCount, 1);
}

TEST_F(DispatcherTest, EmptyDefaultCommitIsFiveEmptyEntries) {
  engine_.commit = "";
  const std::string frame = dispatcher_.Dispatch(Request(4, "x"));
  // The handler passes a list holding one empty text; its frame must equal the one for a list with
  // no texts.
  EXPECT_EQ(frame, EncodeCandidateReply({}, 1));
}

TEST_F(DispatcherTest, FailureGuardContainsEngineFailures) {
  engine_.throw_on_rank = true;
  engine_.throw_on_commit = true;
  EXPECT_EQ(dispatcher_.Dispatch(Request(1, "x")),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "candidate ranking panicked"));
  EXPECT_EQ(dispatcher_.Dispatch(Request(4, "x")),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "default commit panicked"));
  // The dispatcher stays usable after a failure.
  engine_.throw_on_rank = false;
  // Only ranking is switched back on; the default commit would still throw.
  engine_.candidates = {"ok"};
  EXPECT_TRUE(Decode(dispatcher_.Dispatch(Request(1, "x"))).ok);
}

TEST_F(DispatcherTest, EncodingFailuresBecomeStatusThree) {
  // The engine succeeds in this test. The errors come from EncodeCandidateReply, which runs
  // outside the handlers' try blocks and returns an error frame itself.
  engine_.candidates = {std::string(65536, 'a')};
  EXPECT_EQ(dispatcher_.Dispatch(Request(1, "x")),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "candidate text is too long"));
  // Makes 65536 pages, one more than a 16-bit count can hold. Only page 0 is requested, so it is
  // the total that is refused, not the five texts sent.
  engine_.candidates = std::vector<std::string>(65536 * 5, "a");
  EXPECT_EQ(dispatcher_.Dispatch(Request(1, "x")),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "too many candidate pages"));
  // Five texts fewer give 65535 pages, the largest count that still fits.
  engine_.candidates = std::vector<std::string>(65535 * 5, "a");
  EXPECT_EQ(Decode(dispatcher_.Dispatch(Request(1, "x"))).pageCount, 65535);
  engine_.commit = std::string(65536, 'b');
  EXPECT_EQ(dispatcher_.Dispatch(Request(4, "x")),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "candidate text is too long"));
}

TEST_F(DispatcherTest, SelectionAndRegistration) {
  struct Case {
    uint8_t type;
    std::string payload;
    std::string response;
    bool calls_engine;
  };
  const std::string ack = EncodeAcknowledgement();
  const auto bad = [](std::string_view text) {
    return EncodeErrorReply(ResponseStatus::BadRequest, text);
  };
  // The rows marked false have no tab and must be answered before the engine is asked. An empty
  // word has its tab, so it does reach the engine, whose refusal shows only in the registration's
  // reply.
  const std::vector<Case> cases = {
      {2, "かんじ\t漢字", ack, true},
      {2, "かんじ\t", ack, true},  // empty word still passed on
      {2, "だめ\tx", ack, true},   // refused, but a selection is acknowledged
      {2, "かんじ", bad("selection payload is missing separator"), false},
      {5, "たびお\tタビオ", ack, true},
      {5, "だめ\tx", bad("word registration payload is empty"), true},
      {5, "かんじ\t", bad("word registration payload is empty"), true},
      {5, "たびお", bad("word registration payload is missing separator"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // The engine is shared by all rows, so earlier calls would otherwise be counted again.
    engine_.recorded.clear();
    EXPECT_EQ(dispatcher_.Dispatch(Request(c.type, c.payload)), c.response);
    EXPECT_EQ(engine_.recorded.size(), c.calls_engine ? 1u : 0u);
  }
}

TEST_F(DispatcherTest, SplitsAtTheFirstTabOnly) {
  EXPECT_EQ(dispatcher_.Dispatch(Request(2, "よみ\tご\tさらに")),
            EncodeAcknowledgement());
  ASSERT_EQ(engine_.recorded.size(), 1u);
  EXPECT_EQ(engine_.recorded[0].first, "よみ");
  // The second tab belongs to the word; splitting at the last tab would have moved "ご" into the
  // reading.
  EXPECT_EQ(engine_.recorded[0].second, "ご\tさらに");
}

TEST_F(DispatcherTest, SettingsRecord) {
  EXPECT_EQ(dispatcher_.settings(), (InputState{0, 0, 0, 0, 0}));
  EXPECT_EQ(dispatcher_.Dispatch(Request(3, "2\t1\t1\t1\t1")),
            EncodeAcknowledgement());
  // Every field is now nonzero, so a later request that wrongly kept an old value would be
  // noticed.
  EXPECT_EQ(dispatcher_.settings(), (InputState{2, 1, 1, 1, 1}));
  // A refused payload leaves the record as it was.
  EXPECT_EQ(dispatcher_.Dispatch(Request(3, "3\t0\t0")),
            EncodeErrorReply(ResponseStatus::BadRequest,
                             "settings value is out of range"));
  EXPECT_EQ(dispatcher_.Dispatch(Request(3, "1\t0")),
            EncodeErrorReply(ResponseStatus::BadRequest,
                             "settings payload is invalid"));
  // Neither an out-of-range first value nor a payload of only two fields may have written part of
  // the record.
  EXPECT_EQ(dispatcher_.settings(), (InputState{2, 1, 1, 1, 1}));
  // Three fields reset the last two.
  EXPECT_EQ(dispatcher_.Dispatch(Request(3, "1\t1\t0")),
            EncodeAcknowledgement());
  EXPECT_EQ(dispatcher_.settings(), (InputState{1, 1, 0, 0, 0}));
}

TEST_F(DispatcherTest, UnknownTypes) {
  // 0 and 6 lie just outside the handled range 1 to 5, and 255 is the largest value the type byte
  // can hold.
  for (int type : {0, 6, 9, 255}) {
    EXPECT_EQ(dispatcher_.Dispatch(Request(static_cast<uint8_t>(type), "x")),
              EncodeErrorReply(ResponseStatus::UnsupportedType,
                               "unsupported request type"));
  }
}

TEST_F(DispatcherTest, ConcurrentSettingsAndCandidates) {
  engine_.candidates = Numbered(7);
  // Atomic because several threads may set it; it is checked on the main thread after the joins.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The loop variable is captured by value, since it goes on changing while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Four even-numbered threads write settings and four odd-numbered ones read them. The
        // writers alternate between all zeros and all ones, so a snapshot mixing two requests can
        // show up as unequal fields.
        if (t % 2 == 0) {
          const std::string v = std::to_string((i + t) % 2);
          (void)dispatcher_.Dispatch(
              Request(3, v + "\t" + v + "\t" + v + "\t" + v + "\t" + v));
        } else {
          const InputState s = dispatcher_.settings();
          // Every accepted request writes five equal fields at once.
          if (s.inputMode != s.fullWidth || s.fullWidth != s.upperCase)
            torn = true;
          if (!Decode(dispatcher_.Dispatch(Request(1, "x", 1))).ok) torn = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace TavioIME
