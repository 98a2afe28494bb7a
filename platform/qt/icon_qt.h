// Icon images as files, through Qt's image writers.
#pragma once

#include <string>

#include "platform/icon.h"

namespace korvane::platform::qt {

// Writes one image as a PNG file (for the desktop's icon theme). False when it cannot be written.
bool SaveIconImagePng(const IconImage& image, const std::string& path);

}  // namespace korvane::platform::qt
