#include "client/settings_block_win.h"

#include <sddl.h>

#include <utility>

#include "client/settings_word.h"
#include "protocol/unique_handle_win.h"

namespace TavioIME {
namespace {

// Every application in the session must be able to open the block,
// including app-container and low-integrity ones, where the text service is
// loaded too: a protected DACL for system, administrators, interactive
// users, the owner and all (restricted) application packages, and a low
// mandatory label with no-write-up.
constexpr wchar_t kSettingsBlockSddl[] =
    L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;IU)(A;;GA;;;OW)"
    L"(A;;GA;;;S-1-15-2-1)(A;;GA;;;S-1-15-2-2)S:(ML;;NW;;;LW)";

// A block another process has just created may not hold its header yet:
// the creator stores it right after CreateFileMappingW returns. Refusing it
// then would make the second of two processes that start together run
// without the shared state, so give the creator a moment.
void WaitForCreator(const uint32_t* words) {
  for (int attempt = 0; attempt < 200 && SettingsWordsUninitialized(words);
       ++attempt) {
    Sleep(attempt < 20 ? 0 : 1);
  }
}

}  // namespace

SettingsBlock::SettingsBlock(std::wstring name) : name_(std::move(name)) {}

SettingsBlock::~SettingsBlock() { Close(); }

bool SettingsBlock::Open(bool writable) {
  Close();
  bool created = false;
  HANDLE mapping = nullptr;
  if (writable) {
    const UniqueSecurityDescriptor descriptor =
        SecurityDescriptorFromSddl(kSettingsBlockSddl);
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    mapping = CreateFileMappingW(
        INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
        static_cast<DWORD>(kSettingsBlockSize), name_.c_str());
    created = mapping != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  } else {
    mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name_.c_str());
  }
  if (mapping == nullptr) return false;

  void* view =
      MapViewOfFile(mapping, writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0,
                    0, kSettingsBlockSize);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  mapping_ = mapping;
  view_ = static_cast<uint32_t*>(view);
  writable_ = writable;
  // Only the creator initialises: a later opener that rewrote the header
  // would wipe a state other processes rely on.
  if (created) {
    InitializeSettingsWords(view_);
  } else {
    WaitForCreator(view_);
  }
  if (!SettingsWordsValid(view_)) {
    Close();
    return false;
  }
  return true;
}

void SettingsBlock::Close() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  view_ = nullptr;
  mapping_ = nullptr;
  writable_ = false;
}

bool SettingsBlock::IsValid() const {
  return view_ != nullptr && SettingsWordsValid(view_);
}

InputState SettingsBlock::Read() const {
  if (view_ == nullptr) return InputState{};
  return ReadSettingsWords(view_);
}

bool SettingsBlock::Write(const InputState& state) {
  if (!writable_ || !IsValid()) return false;
  StoreSettingsWord(view_, state);
  return true;
}

}  // namespace TavioIME
