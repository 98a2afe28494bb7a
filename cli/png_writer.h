#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::cli {

// Writes an 8-bit grayscale PNG; false when the file cannot be written.
bool WriteGrayPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);

}  // namespace korvane::cli
