// Entry point of the Windows build. The C runtime would hand over arguments
// in the ANSI code page and translate line ends; take the arguments as
// UTF-16 instead, and make the console and both standard streams carry
// UTF-8 bytes unchanged.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/utf.h"
#include "tools/tavio_convert/convert.h"

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::ios::sync_with_stdio(false);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring wide(argv[i]);
    std::string utf8;
    if (!TavioIME::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()),
                               &utf8)) {
      std::cerr << "tavio_convert: argument " << i << " is not valid UTF-16\n";
      return 2;
    }
    args.push_back(std::move(utf8));
  }
  return TavioIME::run_tavio_convert(args, std::cin, std::cout, std::cerr);
}
