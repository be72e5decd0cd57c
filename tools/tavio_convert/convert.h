#ifndef TAVIOIME_TOOLS_TAVIO_CONVERT_CONVERT_H_
#define TAVIOIME_TOOLS_TAVIO_CONVERT_CONVERT_H_

// The command-line converter: answers inputs exactly as the conversion
// service would, by sending each one through the service's own request
// decoding, dispatcher and engine. Arguments and all output are UTF-8.

#include <iosfwd>
#include <string>
#include <vector>

namespace TavioIME {

// Runs the converter with the arguments after the program name. Inputs come
// from the arguments, or one per line from `in` when there are none. Results
// go to `out`, messages to `err`. Returns the process exit status: 0, 1 when
// an input was refused or a selection could not be sent, 2 for a usage
// error.
int run_tavio_convert(const std::vector<std::string>& args, std::istream& in,
                      std::ostream& out, std::ostream& err);

}  // namespace TavioIME

#endif  // TAVIOIME_TOOLS_TAVIO_CONVERT_CONVERT_H_
