// The texts a database stores (base/text.h) on a POSIX system, the browser's included: the
// system's narrow texts are UTF-8, so a text is stored and shown as it is.
#include "base/text.h"

namespace korvane {

std::optional<std::string> StoredText(std::string_view utf8) { return std::string(utf8); }
std::string StoredTextReplacing(std::string_view utf8) { return std::string(utf8); }
std::string ShownText(std::string_view stored) { return std::string(stored); }

}  // namespace korvane
