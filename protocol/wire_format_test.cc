/*
 * Checks the frame encoders, decoders and payload builders of both sides. Golden tests compare
 * frames with literal bytes, which pins the layout itself, since a round trip alone would pass if
 * encoder and decoder shared the same mistake. Limits and refusals are mostly table tests, where
 * SCOPED_TRACE tells which row failed. Some rows break more than one rule, so their expected text
 * also fixes the order of the checks. The last test covers the UTF conversions that the frames
 * rely on.
 */
#include "protocol/wire_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/utf.h"

namespace TavioIME {
namespace {

using namespace std::string_literals;

// Takes ints so that values such as 0xFF and characters can be mixed in one list without a
// narrowing error. Zero bytes are kept, which a plain string literal converted to std::string
// would cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Goes through EncodeRequest with a payload of length bytes, so the length in the header is
// measured and not just copied in. Use small lengths, as the payload is really built.
RequestHeader Header(uint8_t type, uint32_t argument, uint32_t length) {
  const std::string frame = EncodeRequest(static_cast<RequestType>(type),
                                          std::string(length, 'a'), argument);
  unsigned char raw[kRequestHeaderSize];
  std::copy_n(frame.begin(), kRequestHeaderSize, raw);
  return ParseRequestHeader(raw);
}

TEST(WireFormatGolden, ResponseHeaderFieldsAreLittleEndian) {
  struct Case {
    std::string bytes;
    ResponseHeader expected;
  };
  // In the first row the bytes within each field differ, so swapped bytes would show, and the last
  // one, 0x81, would expose a sign extension. The count 0xFF is over the decoder's limit, yet the
  // parser must return it unchecked.
  const Case cases[] = {
      {Bytes({3, 0xFF, 0x34, 0x12, 0x04, 0x03, 0x02, 0x81}),
       {3, 0xFF, 0x1234, 0x81020304u}},
      // What the encoder writes reads back field for field.
      {EncodeResponseHeader(1, 5, 65535, 65536), {1, 5, 65535, 65536}},
  };
  for (const Case& c : cases) {
    char raw[kResponseHeaderSize];
    std::copy_n(c.bytes.begin(), kResponseHeaderSize, raw);
    const ResponseHeader header = ParseResponseHeader(raw);
    EXPECT_EQ(header.status, c.expected.status);
    EXPECT_EQ(header.candidateCount, c.expected.candidateCount);
    EXPECT_EQ(header.pageCount, c.expected.pageCount);
    EXPECT_EQ(header.payloadLength, c.expected.payloadLength);
  }
}

TEST(WireFormatGolden, FixedFrames) {
  EXPECT_EQ(EncodeAcknowledgement(), Bytes({0, 0, 1, 0, 0, 0, 0, 0}));
  // The argument 0x04030201 appears as 1 2 3 4 only when the low byte goes first.
  EXPECT_EQ(EncodeRequest(RequestType::Candidates, "ab", 0x04030201),
            Bytes({1, 1, 2, 3, 4, 2, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(EncodeErrorReply(ResponseStatus::UnsupportedType, "no"),
            Bytes({2, 0, 0, 0, 2, 0, 0, 0, 'n', 'o'}));
  // The payload length 13 is five two-byte lengths plus three text bytes. The two missing texts
  // become the four zeros at the end.
  EXPECT_EQ(EncodeCandidateReply({"x", "", "yz"}, 3),
            Bytes({0, 5, 3,   0, 13, 0, 0, 0,  //
                   1, 0, 'x', 0, 0,  2, 0, 'y', 'z', 0, 0, 0, 0}));
}

TEST(WireFormatGolden, RequestHeaderRoundTrip) {
  const RequestHeader header = Header(5, 0xFFFFFFFF, 7);
  EXPECT_EQ(header.type, 5);
  EXPECT_EQ(header.argument, 0xFFFFFFFFu);
  EXPECT_EQ(header.payloadLength, 7u);
}

TEST(CandidateReply, PageCountAndLimits) {
  IpcCandidateResponse decoded;
  // No texts still means five empty entries on the wire; the decoder skips them all, and page
  // count 0 arrives as 1.
  DecodeResponse(EncodeCandidateReply({}, 0), &decoded);
  EXPECT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.candidates.empty());
  EXPECT_EQ(decoded.pageCount, 1);

  // Only the first five texts are sent.
  DecodeResponse(EncodeCandidateReply({"1", "2", "3", "4", "5", "6"}, 2),
                 &decoded);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.candidates.size(), 5u);
  EXPECT_EQ(decoded.candidates[4], u"5");

  EXPECT_EQ(EncodeCandidateReply({std::string(65535, 'a')}, 1).size(),
            8u + 10u + 65535u);
  // One byte over the limit replaces the whole reply, although the first text would fit.
  EXPECT_EQ(EncodeCandidateReply({"a", std::string(65536, 'a')}, 1),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "candidate text is too long"));
  EXPECT_EQ(EncodeCandidateReply({"a"}, 65535).substr(2, 2), Bytes({255, 255}));
  // 65536 would wrap to 0 in the 16-bit field, so it has to be refused.
  EXPECT_EQ(EncodeCandidateReply({"a"}, 65536),
            EncodeErrorReply(ResponseStatus::InternalError,
                             "too many candidate pages"));
}

struct RequestCase {
  const char* name;
  uint32_t announced;
  std::string payload;
  RequestDecodeResult::Outcome outcome;
  std::string message;
};

TEST(DecodeRequest, ChecksInOrder) {
  using Outcome = RequestDecodeResult::Outcome;
  // The row announcing 4097 breaks all three rules at once: too long, wrong size and not UTF-8.
  // The limit text shows which check runs first. The embedded zero row needs the s suffix, as a
  // plain literal would stop after the a.
  const std::vector<RequestCase> cases = {
      {"empty payload", 0, "", Outcome::Ok, ""},
      {"kana", 6, "かな", Outcome::Ok, ""},
      {"exactly the limit", 4096, std::string(4096, 'a'), Outcome::Ok, ""},
      {"over the limit before anything else", 4097, "\xff", Outcome::Rejected,
       "input length exceeds limit"},
      {"short payload", 3, "ab", Outcome::LengthMismatch,
       "request payload length mismatch"},
      {"overlong slash", 2, "\xc0\xaf", Outcome::Rejected,
       "request payload is not valid UTF-8"},
      {"overlong three bytes", 3, "\xe0\x80\xaf", Outcome::Rejected,
       "request payload is not valid UTF-8"},
      {"surrogate", 3, "\xed\xa0\x80", Outcome::Rejected,
       "request payload is not valid UTF-8"},
      {"above U+10FFFF", 4, "\xf4\x90\x80\x80", Outcome::Rejected,
       "request payload is not valid UTF-8"},
      {"truncated sequence", 2, "\xe3\x81", Outcome::Rejected,
       "request payload is not valid UTF-8"},
      {"lone continuation", 1, "\x80", Outcome::Rejected,
       "request payload is not valid UTF-8"},
      {"largest scalar", 4, "\xf4\x8f\xbf\xbf", Outcome::Ok, ""},
      {"embedded zero", 3, "a\0b"s, Outcome::Ok, ""},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHeader header;
    header.type = 9;  // the type is not examined while decoding
    header.argument = 3;
    header.payloadLength = c.announced;
    const RequestDecodeResult result = DecodeRequest(header, c.payload);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(std::string(result.message), c.message);
    if (c.outcome == Outcome::Ok) {
      EXPECT_EQ(result.request.payload, c.payload);
      EXPECT_EQ(result.request.type, 9);
      EXPECT_EQ(result.request.argument, 3u);
    }
  }
}

struct ResponseCase {
  const char* name;
  std::string bytes;
  bool ok;
  std::vector<std::u16string> candidates;
  // Compared on failures too, as it depends on how far decoding got.
  uint16_t page_count;
  std::string message;
};

TEST(DecodeResponse, Table) {
  const std::string three_entries = Bytes({1, 0, 'a', 1, 0, 'b', 1, 0, 'c'});
  // Writes the true payload length. A row gets a mismatch by appending bytes after the call, as in
  // reply(0, 5, 9, "ab") + "c", where the header says 2 and 3 bytes follow.
  const auto reply = [](uint8_t status, uint8_t count, uint16_t pages,
                        const std::string& payload) {
    return EncodeResponseHeader(status, count, pages,
                                static_cast<uint32_t>(payload.size())) +
           payload;
  };
  // The page count tells where decoding stopped: the short header and count 6 rows expect 1, the
  // initial value, since the header's page count is not stored before those checks, while the
  // length mismatch row expects the 9 it sent. The count 6 row also has junk behind it, so its
  // text shows that the count is checked before the length.
  const std::vector<ResponseCase> cases = {
      {"acknowledgement", EncodeAcknowledgement(), true, {}, 1, ""},
      {"five non-empty",
       EncodeCandidateReply({"漢字", "感じ", "幹事", "a", "b"}, 4),
       true,
       {u"漢字", u"感じ", u"幹事", u"a", u"b"},
       4,
       ""},
      {"empty entries are skipped",
       EncodeCandidateReply({"", "x"}, 1),
       true,
       {u"x"},
       1,
       ""},
      {"count 5 but three entries end cleanly",
       reply(0, 5, 2, three_entries),
       true,
       {u"a", u"b", u"c"},
       2,
       ""},
      {"stray byte after the entries",
       reply(0, 5, 2, three_entries + "z"),
       false,
       {},
       2,
       "response contains trailing bytes"},
      {"short header",
       Bytes({0, 0, 1, 0, 0, 0, 0}),
       false,
       {},
       1,
       "response is shorter than fixed header"},
      {"count 6 rejected before the length",
       reply(0, 6, 7, "") + "junk",
       false,
       {},
       1,
       "response candidate count exceeds limit"},
      {"length mismatch keeps the page count",
       reply(0, 5, 9, "ab") + "c",
       false,
       {},
       9,
       "response payload length mismatch"},
      {"service error text passes through",
       EncodeErrorReply(ResponseStatus::BadRequest,
                        "settings value is out of range"),
       false,
       {},
       0,
       "settings value is out of range"},
      {"service error bytes are not checked",
       EncodeErrorReply(ResponseStatus::InternalError, "\xff"),
       false,
       {},
       0,
       "\xff"},
      {"entry runs past the end",
       reply(0, 5, 1, Bytes({5, 0, 'a'})),
       false,
       {},
       1,
       "candidate entry exceeds response payload"},
      {"entry not UTF-8",
       reply(0, 5, 1, Bytes({2, 0, 0xC0, 0xAF})),
       false,
       {},
       1,
       "candidate is not valid UTF-8"},
      {"astral candidate becomes a surrogate pair",
       EncodeCandidateReply({"😀"}, 1),
       true,
       {u"😀"},
       1,
       ""},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each row, so nothing left by an earlier row can pass for a result.
    IpcCandidateResponse response;
    DecodeResponse(c.bytes, &response);
    EXPECT_EQ(response.ok, c.ok);
    EXPECT_EQ(response.candidates, c.candidates);
    EXPECT_EQ(response.pageCount, c.page_count);
    EXPECT_EQ(response.errorCode, c.ok ? 0u : 13u);
    EXPECT_EQ(response.errorMessage, c.message);
  }
}

struct SettingsCase {
  std::string payload;
  bool ok;
  InputState state;
  std::string error;
};

TEST(ParseSettingsPayload, Table) {
  const std::string invalid = "settings payload is invalid";
  const std::string range = "settings value is out of range";
  // Two kinds of refusal are told apart: 256 cannot be a field at all and is invalid, while 255
  // parses and then fails the range check. Leading zeros and a single plus sign are accepted, so
  // +1, 01 and 000 are valid fields.
  const std::vector<SettingsCase> cases = {
      {"2\t1\t1\t1\t1", true, {2, 1, 1, 1, 1}, ""},
      {"1\t1\t0", true, {1, 1, 0, 0, 0}, ""},
      {"+1\t01\t000\t+0\t1", true, {1, 1, 0, 0, 1}, ""},
      {"", false, {}, invalid},
      {"1\t1\t0\t0", false, {}, invalid},
      {"1\t1\t0\t0\t0\t", false, {}, invalid},
      {"1\t1\t0\t0\t0\t0", false, {}, invalid},
      {"1\t\t0", false, {}, invalid},
      {"-1\t0\t0", false, {}, invalid},
      {"256\t0\t0", false, {}, invalid},
      {"1 \t0\t0", false, {}, invalid},
      {"+\t0\t0", false, {}, invalid},
      {"++1\t0\t0", false, {}, invalid},
      {"3\t0\t0", false, {}, range},
      {"0\t2\t0", false, {}, range},
      {"0\t0\t0\t0\t255", false, {}, range},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.payload);
    const SettingsParseResult result = ParseSettingsPayload(c.payload);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(std::string(result.error), c.error);
    if (c.ok) {
      EXPECT_EQ(result.state, c.state);
    }
  }
}

TEST(ClientPayloads, SelectionSettingsAndRegistration) {
  // The optional equals the string only if it holds a value, so this also checks that the payload
  // was built.
  EXPECT_EQ(BuildSelectionPayload("かんじ", "漢字"), "かんじ\t漢字");
  EXPECT_FALSE(BuildSelectionPayload("", "漢字"));
  EXPECT_FALSE(BuildSelectionPayload("かんじ", ""));
  EXPECT_FALSE(BuildSelectionPayload("か\tん", "漢字"));
  EXPECT_FALSE(BuildSelectionPayload("かんじ", "漢\t字"));

  EXPECT_EQ(BuildSettingsPayload({2, 0, 1, 0, 1}), "2\t0\t1\t0\t1");
  EXPECT_TRUE(ParseSettingsPayload(BuildSettingsPayload({1, 1, 1, 1, 1})).ok);

  struct Case {
    std::string reading, word;
    uint32_t code;
    std::string message;
  };
  const std::string invalid = "word registration payload is invalid";
  // The last two rows sit on either side of the limit: 2047 + 1 + 2048 is exactly 4096, and one
  // more byte is refused with 13 instead of 87.
  const std::vector<Case> cases = {
      {"たびお", "タビオ", 0, ""},
      {"", "w", 87, invalid},
      {"r", "", 87, invalid},
      {"r\r", "w", 87, invalid},
      {"r", "w\n", 87, invalid},
      {"r", "\tw", 87, invalid},
      {std::string(2047, 'r'), std::string(2048, 'w'), 0, ""},
      {std::string(2048, 'r'), std::string(2048, 'w'), 13,
       "word registration payload exceeds limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading.substr(0, 8) + "/" + c.word.substr(0, 8));
    const PayloadResult result =
        BuildWordRegistrationPayload(c.reading, c.word);
    EXPECT_EQ(result.ok, c.code == 0);
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_EQ(std::string(result.errorMessage), c.message);
    if (result.ok) {
      EXPECT_EQ(result.payload, c.reading + "\t" + c.word);
    }
  }
}

TEST(Utf, RoundTripsAndRejects) {
  std::u16string wide;
  // The text has sequences from one to four bytes, and the emoji becomes a surrogate pair.
  ASSERT_TRUE(Utf8ToUtf16("aé漢😀", &wide));
  EXPECT_EQ(wide, u"aé漢😀");
  std::string narrow;
  ASSERT_TRUE(Utf16ToUtf8(wide, &narrow));
  EXPECT_EQ(narrow, "aé漢😀");
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, char16_t{0xD800}), &narrow));
  EXPECT_FALSE(
      Utf16ToUtf8(u"a" + std::u16string(1, char16_t{0xDC00}), &narrow));
  // F8 is above the highest lead byte, F4. C1 BF would be an overlong form of 0x7F, while C2 80 is
  // the lowest valid two-byte sequence.
  EXPECT_FALSE(IsValidUtf8("\xf8\x88\x80\x80\x80"));
  EXPECT_FALSE(IsValidUtf8("\xc1\xbf"));
  EXPECT_TRUE(IsValidUtf8("\xc2\x80"));
  EXPECT_TRUE(IsValidUtf8("\xed\x9f\xbf"));  // U+D7FF, just below surrogates
  EXPECT_FALSE(IsValidUtf8("\xf0\x8f\xbf\xbf"));  // overlong four bytes
}

}  // namespace
}  // namespace TavioIME
