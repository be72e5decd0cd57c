// SettingsBlock across processes: this test and settings_block_peer.exe
// open the same named block.

#include "client/settings_block_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/settings_word.h"
#include "testing/client/child_process_win.h"

namespace TavioIME {
namespace {

// Limit for one wait on a peer, whether for its next line or for its exit, not for a whole test.
constexpr auto kWait = std::chrono::seconds(30);

// Must match the peer's own output character for character, as tests compare whole lines:
// InputState{0, 1, 1, 1, 1} gives "state 0 1 1 1 1".
std::string StateLine(const InputState& s) {
  return "state " + std::to_string(s.inputMode) + " " +
         std::to_string(s.fullWidth) + " " + std::to_string(s.keyboardLayout) +
         " " + std::to_string(s.punctuationStyle) + " " +
         std::to_string(s.upperCase);
}

// The five values that follow L"write" on the peer's command line, in the same field order as
// StateLine.
std::vector<std::wstring> StateArguments(const InputState& s) {
  return {std::to_wstring(s.inputMode), std::to_wstring(s.fullWidth),
          std::to_wstring(s.keyboardLayout),
          std::to_wstring(s.punctuationStyle), std::to_wstring(s.upperCase)};
}

std::wstring Peer() { return BesideThisProgram(L"settings_block_peer.exe"); }

// Runs the peer to its end; its output lines.
std::vector<std::string> RunPeer(const std::vector<std::wstring>& arguments) {
  ChildProcess peer;
  // The failure is returned as an output line, so the caller's comparison fails and prints the
  // reason.
  if (!peer.Start(Peer(), arguments)) return {"cannot start the peer"};
  std::vector<std::string> lines;
  while (std::optional<std::string> line = peer.ReadLine(kWait)) {
    lines.push_back(*line);
  }
  (void)peer.Wait(kWait);
  return lines;
}

// A raw mapping of the block's name, for writing headers and state words
// that SettingsBlock itself would never write.
class RawBlock {
 public:
  // Attaches to the block if the name already exists, otherwise creates it without writing a
  // header. If either call fails, words() is null, which tests must check before use.
  explicit RawBlock(const std::wstring& name) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                  0, kSettingsBlockSize, name.c_str());
    if (mapping_ != nullptr) {
      words_ = static_cast<uint32_t*>(MapViewOfFile(
          mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kSettingsBlockSize));
    }
  }
  ~RawBlock() {
    if (words_ != nullptr) UnmapViewOfFile(words_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  uint32_t* words() { return words_; }

 private:
  HANDLE mapping_ = nullptr;
  uint32_t* words_ = nullptr;
};

class SettingsBlockTest : public ::testing::Test {
 protected:
  // Unique to each test instance, so tests neither share a block nor touch the one the session
  // uses.
  const std::wstring name_ =
      UniqueObjectName(L"Local\\TavioIME.Settings.v4.test");
};

TEST_F(SettingsBlockTest, OpenCloseAndTheDefaultState) {
  SettingsBlock block(name_);
  // A read-only open goes through OpenFileMappingW, which never creates the mapping, so it fails
  // while the name is missing.
  EXPECT_FALSE(block.Open(false));  // nothing to open yet
  EXPECT_FALSE(block.IsValid());
  EXPECT_FALSE(block.Write(InputState{1, 0, 0, 0, 0}));

  ASSERT_TRUE(block.Open(true));
  EXPECT_TRUE(block.IsValid());
  EXPECT_TRUE(block.IsWritable());
  EXPECT_EQ(block.Read(), (InputState{}));

  block.Close();
  EXPECT_FALSE(block.IsValid());
  EXPECT_FALSE(block.IsWritable());
  EXPECT_EQ(block.Read(), (InputState{}));
  EXPECT_FALSE(block.Write(InputState{1, 0, 0, 0, 0}));
}

// `block` stays open throughout: the mapping lives only as long as some process holds it, and each
// peer exits before the next one starts.
TEST_F(SettingsBlockTest, WriterAndReaderInOtherProcessesSeeEachOther) {
  SettingsBlock block(name_);
  ASSERT_TRUE(block.Open(true));
  const InputState ours = InputState{1, 1, 0, 1, 0};
  ASSERT_TRUE(block.Write(ours));

  // A later writable opener uses the block as it is.
  EXPECT_EQ(RunPeer({name_, L"rw", L"read"}),
            (std::vector<std::string>{"open ok", StateLine(ours)}));
  EXPECT_EQ(RunPeer({name_, L"ro", L"read"}),
            (std::vector<std::string>{"open ok", StateLine(ours)}));

  // Differs from `ours` in all five fields, so a field the peer failed to store would show up in
  // the final Read().
  const InputState theirs = InputState{2, 0, 1, 0, 1};
  std::vector<std::wstring> write = {name_, L"rw", L"write"};
  for (const std::wstring& a : StateArguments(theirs)) write.push_back(a);
  EXPECT_EQ(RunPeer(write), (std::vector<std::string>{"open ok", "written"}));
  EXPECT_EQ(block.Read(), theirs);
}

TEST_F(SettingsBlockTest, ReadOnlyOpenerCannotWrite) {
  SettingsBlock writer(name_);
  ASSERT_TRUE(writer.Open(true));
  const InputState ours = InputState{2, 1, 1, 1, 1};
  ASSERT_TRUE(writer.Write(ours));

  // The peer's open succeeds, but Write() returns false because a read-only open leaves writable_
  // false.
  std::vector<std::wstring> write = {name_, L"ro", L"write", L"1",
                                     L"0",  L"0",  L"0",     L"0"};
  EXPECT_EQ(RunPeer(write), (std::vector<std::string>{"open ok", "refused"}));

  SettingsBlock reader(name_);
  ASSERT_TRUE(reader.Open(false));
  EXPECT_FALSE(reader.IsWritable());
  EXPECT_FALSE(reader.Write(InputState{1, 0, 0, 0, 0}));
  EXPECT_EQ(writer.Read(), ours);
}

TEST_F(SettingsBlockTest, ModeBitsThreeReadAsHiragana) {
  SettingsBlock block(name_);
  ASSERT_TRUE(block.Open(true));
  // Attached after Open(true), so the header is already valid and only the state word is
  // overwritten.
  RawBlock raw(name_);
  ASSERT_NE(raw.words(), nullptr);
  // Sets all six state bits: the two mode bits give 3, which reads back as mode 0, while the four
  // flags keep their 1.
  raw.words()[kSettingsStateIndex] = 0x3F;
  EXPECT_EQ(block.Read(), (InputState{0, 1, 1, 1, 1}));
  EXPECT_EQ(RunPeer({name_, L"ro", L"read"}),
            (std::vector<std::string>{"open ok", "state 0 1 1 1 1"}));
}

TEST_F(SettingsBlockTest, BlockOfAnotherMagicOrVersionIsRefused) {
  struct Case {
    const char* name;
    uint32_t magic;
    uint32_t version;
  };
  const Case cases[] = {
      {"older version", kSettingsMagic, 3},
      {"newer version", kSettingsMagic, 5},
      {"other magic", 0x31564F54, 4},
      {"never initialised", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name = UniqueObjectName(name_);
    // Has to exist before SettingsBlock opens the name: a writable open then gets
    // ERROR_ALREADY_EXISTS and skips initialising, leaving the foreign header in place.
    RawBlock raw(name);
    ASSERT_NE(raw.words(), nullptr);
    raw.words()[0] = c.magic;
    raw.words()[1] = c.version;
    // A nonzero state, so the Read() below returns zeros only because the failed Open() closed the
    // view, not because the block was empty.
    raw.words()[2] = 0x3E;

    for (const bool writable : {true, false}) {
      SettingsBlock block(name);
      EXPECT_FALSE(block.Open(writable)) << writable;
      EXPECT_FALSE(block.IsValid());
      EXPECT_EQ(block.Read(), (InputState{}));
      EXPECT_FALSE(block.Write(InputState{1, 0, 0, 0, 0}));
      EXPECT_EQ(RunPeer({name, writable ? L"rw" : L"ro", L"read"}),
                (std::vector<std::string>{"open failed"}));
    }
    // Never used, never repaired.
    EXPECT_EQ(raw.words()[0], c.magic);
    EXPECT_EQ(raw.words()[1], c.version);
    EXPECT_EQ(raw.words()[2], 0x3Eu);
  }
}

TEST_F(SettingsBlockTest, RacingCreatorsEndWithOneValidBlock) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // A fresh name each round, so the peers race to create the block instead of finding an earlier
    // one.
    const std::wstring name = UniqueObjectName(name_);
    const std::wstring go_name = UniqueObjectName(L"Local\\TavioIME.test.go");
    const std::wstring release_name =
        UniqueObjectName(L"Local\\TavioIME.test.release");
    // Both events are manual-reset (TRUE) and start unsignalled: a single SetEvent lets both peers
    // through, where an auto-reset event would wake just one.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, go_name.c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
    ASSERT_NE(go, nullptr);
    ASSERT_NE(release, nullptr);

    std::unique_ptr<ChildProcess> peers[2];
    for (auto& peer : peers) {
      peer = std::make_unique<ChildProcess>();
      ASSERT_TRUE(
          peer->Start(Peer(), {name, L"rw", L"race", go_name, release_name}));
      // Waiting for "ready" from both peers before signalling `go` makes their opens overlap as
      // closely as possible.
      EXPECT_EQ(peer->ReadLine(kWait), "ready");
    }
    SetEvent(go);
    for (auto& peer : peers) EXPECT_EQ(peer->ReadLine(kWait), "open ok");

    // Both peers hold the block; whichever lost must not have reset it
    // after the winner's write, and both must see the same block.
    SettingsBlock block(name);
    // A third writable opener: the block already exists, so this must neither reset it nor fail.
    ASSERT_TRUE(block.Open(true));
    EXPECT_EQ(block.Read(), (InputState{}));
    // Never the default state, so a peer looking at a separate or reset block would print another
    // line. Round 3 writes {1, 0, 1, 0, 1}.
    const InputState state = InputState{1, 0, 1, 0, round % 2};
    ASSERT_TRUE(block.Write(state));
    // Signalled only after the write, since the peers report the state they see once released.
    SetEvent(release);
    for (auto& peer : peers) {
      EXPECT_EQ(peer->ReadLine(kWait), StateLine(state));
      EXPECT_EQ(peer->Wait(kWait), 0u);
    }
    CloseHandle(go);
    CloseHandle(release);
  }
}

}  // namespace
}  // namespace TavioIME
