#ifndef TAVIOIME_TEXT_SERVICE_MAP_STRING_WIN_H_
#define TAVIOIME_TEXT_SERVICE_MAP_STRING_WIN_H_

#include "text_service/map_string.h"

namespace TavioIME {

// The system's string mapping (LCMapStringEx with the locale "ja-JP").
class WindowsStringMapper final : public StringMapper {
 public:
  [[nodiscard]] std::u16string MapString(std::u16string_view text,
                                         uint32_t flags) const override;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_MAP_STRING_WIN_H_
