#ifndef TAVIOIME_CLIENT_SETTINGS_BLOCK_WIN_H_
#define TAVIOIME_CLIENT_SETTINGS_BLOCK_WIN_H_

#include <windows.h>

#include <cstdint>
#include <string>

#include "protocol/input_state.h"

namespace TavioIME {

inline constexpr wchar_t kSettingsBlockName[] = L"Local\\TavioIME.Settings.v4";

// Accessor of the session's shared settings block (12 bytes: magic,
// version, packed InputState). The first writable opener creates and
// initialises it; everyone else uses it as it is. A block with another
// magic or version is never used or repaired. Failures leave the object
// closed and return false or zeros; callers fall back to their own copy.
//
// One object is used by one thread; the block itself may be read and
// written by any number of processes at once (last writer wins).
class SettingsBlock {
 public:
  // `name` is the mapping's name (tests use names of their own).
  explicit SettingsBlock(std::wstring name = kSettingsBlockName);
  ~SettingsBlock();

  SettingsBlock(const SettingsBlock&) = delete;
  SettingsBlock& operator=(const SettingsBlock&) = delete;

  // Opens (writable: creates if missing) and validates the block.
  [[nodiscard]] bool Open(bool writable);
  void Close();

  // A view is open and its magic and version are this system's.
  [[nodiscard]] bool IsValid() const;
  [[nodiscard]] bool IsWritable() const { return writable_; }

  // The current state; all zeros when the block is not valid.
  [[nodiscard]] InputState Read() const;

  // Stores `state` with one atomic exchange. False, touching nothing, unless
  // the view is writable and valid.
  [[nodiscard]] bool Write(const InputState& state);

 private:
  const std::wstring name_;
  HANDLE mapping_ = nullptr;
  uint32_t* view_ = nullptr;
  bool writable_ = false;
};

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_SETTINGS_BLOCK_WIN_H_
