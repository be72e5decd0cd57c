// Entry point of the native build: arguments and standard streams are
// already UTF-8 bytes.

#include <iostream>
#include <string>
#include <vector>

#include "tools/tavio_convert/convert.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return TavioIME::run_tavio_convert(args, std::cin, std::cout, std::cerr);
}
