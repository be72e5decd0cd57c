/*
 * Holds the module handle and a count of live objects that is changed and read with interlocked
 * calls.
 */
#include "text_service/module_win.h"

namespace TavioIME {
namespace {

HINSTANCE g_instance = nullptr;
LONG g_objectCount = 0;

}  // namespace

HINSTANCE ModuleInstance() {
  return g_instance != nullptr ? g_instance : GetModuleHandleW(nullptr);
}

void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }

void ModuleAddRef() { InterlockedIncrement(&g_objectCount); }

void ModuleRelease() { InterlockedDecrement(&g_objectCount); }

// Swapping 0 for 0 changes nothing, so this is an atomic read.
long ModuleObjectCount() {
  return InterlockedCompareExchange(&g_objectCount, 0, 0);
}

}  // namespace TavioIME
