// Implements: icon images written as PNG files. Leaves to Qt: the PNG writer.
#include "platform/qt/icon_qt.h"

#include <QImage>

#include "platform/qt/qt_access.h"
#include "platform/qt/qt_text.h"

namespace korvane::platform::qt {

bool SaveIconImagePng(const IconImage& image, const std::string& path) { return ToQImage(image).save(ToQt(path), "PNG"); }

}  // namespace korvane::platform::qt
