/*
 * Turns command-line arguments into requests and prints what the dispatcher answers, all within
 * one process. Arguments are parsed into Options; each input is encoded as a request frame,
 * decoded again and dispatched, and the response frame is taken apart into texts for printing.
 * Whole-list output uses the same decoding but then asks the engine directly. Selections go
 * through the same dispatcher before any input is converted, so both work on one engine. Refusals
 * travel back as text, and the caller turns them into messages and an exit status.
 */
#include "tools/tavio_convert/convert.h"

#include <charconv>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/ipc_candidate_response.h"
#include "protocol/numbers.h"
#include "protocol/wire_format.h"
#include "service/dictionary/user_dictionary.h"
#include "service/host/dispatcher.h"
#include "service/host/engine_backend.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/engine.h"

namespace TavioIME {
namespace {

constexpr std::string_view kUsage =
    "usage: tavio_convert [options] [INPUT...]\n"
    "Converts each INPUT (romaji as typed) exactly as the conversion service\n"
    "answers it. Without INPUT and without --select, inputs are read one per\n"
    "line from standard input.\n"
    "\n"
    "  --page N               print page N of the candidates (default 0): "
    "five\n"
    "                         lines, empty entries as empty lines, then the\n"
    "                         line \"pages: COUNT\"\n"
    "  --all                  print the whole candidate list, one per line\n"
    "  --default-commit       print the text committed without choosing\n"
    "  --tsv                  one line per input: the input, then each text\n"
    "                         (the whole list unless --page or\n"
    "                         --default-commit), separated by TABs\n"
    "  --user-dictionary DIR  use the user dictionary log in DIR\n"
    "  --select READING WORD  first record WORD as chosen for READING (as a\n"
    "                         selection request; may be repeated)\n"
    "  --                     the remaining arguments are inputs\n";

enum class Output { Page, All, DefaultCommit };

// page_given is kept apart from page because 0 is also a page a user may ask for: "--tsv --page 0"
// prints one page, while "--tsv" alone prints the whole list.
struct Options {
  Output output = Output::Page;
  bool page_given = false;
  uint32_t page = 0;
  bool tsv = false;
  std::optional<std::string> user_dictionary;
  std::vector<std::pair<std::string, std::string>> selections;
  std::vector<std::string> inputs;
};

// The limit handed to the parser keeps the value within 32 bits, so the cast loses nothing;
// 4294967296 is refused instead of wrapping to page 0.
std::optional<uint32_t> ParsePage(std::string_view text) {
  const std::optional<uint64_t> value =
      ParseDecimal(text, UINT32_MAX, PlusSign::Refused);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Fills *options; on a usage error returns its message.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args,
                                     Options* options) {
  bool all = false;
  bool commit = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // True when at least `count` arguments follow the current one. With three arguments and i = 1,
    // need(1) tests 2 < 3 and holds, while need(2) tests 3 < 3 and fails.
    const auto need = [&](size_t count) { return i + count < args.size(); };
    if (arg == "--") {
      // Everything after the separator is copied unexamined, so an input may itself begin with two
      // hyphens. A separator in last place adds an empty range.
      options->inputs.insert(options->inputs.end(), args.begin() + i + 1,
                             args.end());
      break;
    } else if (arg == "--page") {
      if (!need(1)) return "--page needs a page number";
      const std::optional<uint32_t> page = ParsePage(args[++i]);
      if (!page) return "--page needs a number from 0 to 4294967295";
      options->page = *page;
      options->page_given = true;
    } else if (arg == "--all") {
      all = true;
    } else if (arg == "--default-commit") {
      commit = true;
    } else if (arg == "--tsv") {
      options->tsv = true;
    } else if (arg == "--user-dictionary") {
      if (!need(1)) return "--user-dictionary needs a directory";
      options->user_dictionary = args[++i];
    } else if (arg == "--select") {
      if (!need(2)) return "--select needs a reading and a word";
      // Both values are taken as they stand, even if they look like options. Here i still points
      // at the option; adding 2 puts it on the word, and the loop's own increment moves past that.
      options->selections.emplace_back(args[i + 1], args[i + 2]);
      i += 2;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      // Only a double hyphen marks an option. "-" and "-a" fall through to the inputs, since a
      // hyphen can be part of the typed text.
      return "unknown option " + arg;
    } else {
      options->inputs.push_back(arg);
    }
  }
  // Counts which kinds of output were asked for, not how often: "--all --all" gives 1 and passes,
  // "--all --page 2" gives 2 and is refused.
  if (static_cast<int>(all) + static_cast<int>(commit) +
          static_cast<int>(options->page_given) >
      1) {
    return "--page, --all and --default-commit exclude each other";
  }
  if (commit) {
    options->output = Output::DefaultCommit;
  } else if (all || (options->tsv && !options->page_given)) {
    options->output = Output::All;
  }
  return std::nullopt;
}

// A request as the pipe server hands it over: the frame is encoded, its
// header read back and the payload decoded with the service's checks.
// Returns the decoded request, or in *refusal the text the service would
// answer instead of dispatching it.
std::optional<DecodedRequest> Decode(RequestType type, std::string_view payload,
                                     uint32_t argument, std::string* refusal) {
  const std::string frame = EncodeRequest(type, payload, argument);
  unsigned char header_bytes[kRequestHeaderSize];
  // The header parser takes unsigned bytes, so they are copied out of the char string one by one.
  // The indexing is unchecked and relies on the encoder putting a full header in front of every
  // payload.
  for (size_t i = 0; i < kRequestHeaderSize; ++i) {
    header_bytes[i] = static_cast<unsigned char>(frame[i]);
  }
  const RequestHeader header = ParseRequestHeader(header_bytes);
  RequestDecodeResult decoded =
      DecodeRequest(header, std::string_view(frame).substr(kRequestHeaderSize));
  switch (decoded.outcome) {
    case RequestDecodeResult::Outcome::Ok:
      return std::move(decoded.request);
    case RequestDecodeResult::Outcome::Rejected:
      *refusal = std::string(decoded.message);
      break;
    case RequestDecodeResult::Outcome::LengthMismatch:
      *refusal = std::string(kRequestPayloadLengthMismatch);
      break;
  }
  // Reached only after one of the two refusing cases has filled *refusal, so an empty result comes
  // with a message.
  return std::nullopt;
}

// Only one of the two strings is filled, as `dispatched` tells. A dispatched exchange is not yet a
// success: its response frame may carry an error.
struct Exchange {
  bool dispatched = false;
  std::string response;  // response frame bytes when dispatched
  std::string refusal;   // otherwise the service's message
};

Exchange Send(RequestDispatcher& dispatcher, RequestType type,
              std::string_view payload, uint32_t argument) {
  Exchange exchange;
  const std::optional<DecodedRequest> request =
      Decode(type, payload, argument, &exchange.refusal);
  if (request) {
    exchange.dispatched = true;
    exchange.response = dispatcher.Dispatch(*request);
  }
  return exchange;
}

// The entries of a candidate reply in their places, empty ones included
// (the client's decoder drops empty entries, but the page has five places).
// The frame has already passed DecodeResponse.
std::vector<std::string> ReplyEntries(std::string_view frame) {
  std::vector<std::string> entries;
  const size_t count = static_cast<unsigned char>(frame[1]);
  size_t pos = kResponseHeaderSize;
  // Each entry is a two-byte length, low byte first, followed by that many bytes; 2C 01 means 44 +
  // 256 = 300. The condition makes sure both length bytes are there before they are read, and
  // keeps pos within the frame, where substr would otherwise throw.
  for (size_t i = 0; i < count && pos + 2 <= frame.size(); ++i) {
    const size_t length =
        static_cast<unsigned char>(frame[pos]) |
        static_cast<size_t>(static_cast<unsigned char>(frame[pos + 1])) << 8;
    pos += 2;
    entries.emplace_back(frame.substr(pos, length));
    pos += length;
  }
  // Pads a short reply with empty strings, so a page prints the same number of lines whatever it
  // holds, and ConvertOne can take the first entry even when the reply carried none.
  entries.resize(kCandidatesPerReply);
  return entries;
}

struct Reply {
  bool ok = false;
  std::vector<std::string> entries;
  uint16_t page_count = 0;
  std::string error;
};

// Folds the two ways to fail into one: a request refused while decoding never reaches the
// dispatcher, and a dispatched one may be answered with an error frame. Either way ok stays false
// and `error` holds the text.
Reply SendForReply(RequestDispatcher& dispatcher, RequestType type,
                   std::string_view payload, uint32_t argument) {
  Reply reply;
  const Exchange exchange = Send(dispatcher, type, payload, argument);
  if (!exchange.dispatched) {
    reply.error = exchange.refusal;
    return reply;
  }
  IpcCandidateResponse response;
  DecodeResponse(exchange.response, &response);
  if (!response.ok) {
    reply.error = response.errorMessage;
    return reply;
  }
  reply.ok = true;
  // Taken from the raw frame, because the decoded response no longer shows where empty entries
  // stood.
  reply.entries = ReplyEntries(exchange.response);
  reply.page_count = response.pageCount;
  return reply;
}

// The service's whole list for an input, after the edition name rewrite the
// dispatcher applies to every page.
std::vector<std::string> WholeList(ConversionEngine& engine,
                                   std::string_view input) {
  // An exception from the engine passes through here; ConvertOne catches it.
  std::vector<std::string> list = engine.RankCandidates(input);
  for (std::string& text : list) text = RewriteEditionName(text);
  return list;
}

void PrintLines(const std::vector<std::string>& texts, std::ostream& out) {
  for (const std::string& text : texts) out << text << '\n';
}

// Empty texts still get their TAB, so the columns of a page keep their positions.
void PrintTsv(std::string_view input, const std::vector<std::string>& texts,
              std::ostream& out) {
  out << input;
  for (const std::string& text : texts) out << '\t' << text;
  out << '\n';
}

// Converts one input; false when the service would refuse it.
bool ConvertOne(const Options& options, ConversionEngine& engine,
                RequestDispatcher& dispatcher, std::string_view input,
                std::ostream& out, std::ostream& err) {
  std::vector<std::string> texts;
  // Set only for a page of candidates, which is why the other outputs print no "pages:" line.
  std::optional<uint16_t> page_count;
  if (options.output == Output::All) {
    // The dispatcher hands out one page at a time; the whole list comes from
    // the engine directly, after the same request checks.
    std::string refusal;
    const std::optional<DecodedRequest> request =
        Decode(RequestType::Candidates, input, 0, &refusal);
    if (!request) {
      err << "tavio_convert: " << input << ": " << refusal << '\n';
      return false;
    }
    // No dispatcher stands between the engine and this call, so an exception is turned into a
    // message here; the inputs that follow are still converted.
    try {
      texts = WholeList(engine, request->payload);
    } catch (...) {
      err << "tavio_convert: " << input << ": candidate ranking panicked\n";
      return false;
    }
  } else {
    const RequestType type = options.output == Output::DefaultCommit
                                 ? RequestType::DefaultCommit
                                 : RequestType::Candidates;
    // The page also goes along with a default commit, but ParseArgs refuses the two options
    // together, so it is 0 there.
    Reply reply = SendForReply(dispatcher, type, input, options.page);
    if (!reply.ok) {
      err << "tavio_convert: " << input << ": " << reply.error << '\n';
      return false;
    }
    if (type == RequestType::DefaultCommit) {
      // The committed text is the first entry; the rest of the list is dropped so that only one
      // line or column is printed.
      texts.push_back(reply.entries.front());
    } else {
      texts = std::move(reply.entries);
      page_count = reply.page_count;
    }
  }
  if (options.tsv) {
    PrintTsv(input, texts, out);
  } else {
    PrintLines(texts, out);
    if (page_count) out << "pages: " << *page_count << '\n';
  }
  return true;
}

}  // namespace

int run_tavio_convert(const std::vector<std::string>& args, std::istream& in,
                      std::ostream& out, std::ostream& err) {
  // Help is recognised only as the sole argument. Beside others, "--help" is an unknown option and
  // "-h" an input.
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    out << kUsage;
    return 0;
  }
  Options options;
  if (const auto usage_error = ParseArgs(args, &options)) {
    err << "tavio_convert: " << *usage_error << "\n\n" << kUsage;
    return 2;
  }

  // With a directory of its own the converter keeps a separate user
  // dictionary; otherwise it reads and writes the service's.
  std::unique_ptr<UserDictionaryStore> store;
  // Each of these objects is built on the one declared before it. Destruction runs in reverse, so
  // the engine goes first and the store last; keep this order.
  std::unique_ptr<StoreUserWords> words;
  std::unique_ptr<ConversionContext> context;
  std::unique_ptr<Engine> engine;
  if (options.user_dictionary) {
    const std::string& dir = *options.user_dictionary;
    // The argument is UTF-8. Going through u8string says so to the path, which would otherwise
    // read a plain string in the platform's narrow encoding.
    store =
        std::make_unique<UserDictionaryStore>(open_user_dictionary_directory(
            std::filesystem::path(std::u8string(dir.begin(), dir.end()))));
    words = std::make_unique<StoreUserWords>(*store);
    context =
        std::make_unique<ConversionContext>(system_context_with(words.get()));
    UserDictionaryStore* target = store.get();
    // The callback takes the word first and the reading second, the reverse of
    // BuildSelectionPayload. Its result tells the engine whether the use was recorded.
    engine = std::make_unique<Engine>(
        *context, [target](std::string_view word, std::string_view reading) {
          return target->record_use(word, reading);
        });
  } else {
    engine = std::make_unique<Engine>();
  }
  EngineBackend backend(*engine);
  RequestDispatcher dispatcher(backend);

  int status = 0;
  for (const auto& [reading, word] : options.selections) {
    const std::optional<std::string> payload =
        BuildSelectionPayload(reading, word);
    if (!payload) {
      err << "tavio_convert: --select needs a non-empty reading and word "
             "without TAB\n";
      // A malformed pair is a usage error and ends the run at once, though selections before it
      // have already been sent.
      return 2;
    }
    const Exchange exchange =
        Send(dispatcher, RequestType::Selection, *payload, 0);
    // Only the exact acknowledgement bytes count as success. Anything else is reported with the
    // service's message and sets status 1, but later selections and inputs still run.
    if (!exchange.dispatched || exchange.response != EncodeAcknowledgement()) {
      IpcCandidateResponse response;
      if (exchange.dispatched) DecodeResponse(exchange.response, &response);
      err << "tavio_convert: selection " << reading << " " << word << ": "
          << (exchange.dispatched ? response.errorMessage : exchange.refusal)
          << '\n';
      status = 1;
    }
  }

  const auto convert = [&](std::string_view input) {
    if (!ConvertOne(options, backend, dispatcher, input, out, err)) status = 1;
  };
  if (!options.inputs.empty()) {
    for (const std::string& input : options.inputs) convert(input);
  } else if (options.selections.empty()) {
    // Standard input is read only when there are neither inputs nor selections, so a run that
    // merely records a word does not wait for input.
    std::string line;
    while (std::getline(in, line)) {
      // Text with CRLF line ends leaves the CR on the line: "kanji\r" becomes "kanji". Empty lines
      // are passed on as empty inputs.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      convert(line);
    }
  }
  out.flush();
  return status;
}

}  // namespace TavioIME
