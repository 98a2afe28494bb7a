// Text conversions between the layer's narrow strings (UTF-8, ending at the first NUL like the C
// strings they stand for) and Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace korvane::platform::qt {

inline QString ToQt(std::string_view text) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQt(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace korvane::platform::qt
