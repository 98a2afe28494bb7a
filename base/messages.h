// Every message the system shows, each written once. A message is a short sentence beginning
// with "Unable to"; the dialog shows it exactly as written in a box captioned "Fatal Error", the
// command line prints it after the file's name. What varies (the system's reason, a library's
// text, the place of the damage in a file) travels beside it as the report's detail.
#pragma once

#include <string_view>

namespace korvane {

// The conversion job.
inline constexpr std::string_view kUnableToReadSource = "Unable to read source file";
inline constexpr std::string_view kUnableToConvertLargeFiles = "Unable to convert files of 2 GiB or more";
inline constexpr std::string_view kUnableToAllocateSource = "Unable to allocate memory for the source file";
inline constexpr std::string_view kUnableToConvertLargePictures = "Unable to convert pictures this large";
inline constexpr std::string_view kUnableToAllocatePicture = "Unable to allocate memory for the picture";
inline constexpr std::string_view kUnableToConvertNonUtf8 = "Unable to convert a text that is not UTF-8";
inline constexpr std::string_view kUnableToUseTextEncoding = "Unable to store a text in that encoding";

// The picture loaders.
inline constexpr std::string_view kUnableToOpenImage = "Unable to open input image";
inline constexpr std::string_view kUnableToReadImage = "Unable to read input image";
inline constexpr std::string_view kUnableToReadBlackAndWhite = "Unable to read black and white images";
inline constexpr std::string_view kUnableToRead16Color = "Unable to read 16 color images";
inline constexpr std::string_view kUnableToReadCompressed = "Unable to read compressed images";
inline constexpr std::string_view kUnableToAllocateImage = "Unable to allocate memory for the image";

// The database writer and reader.
inline constexpr std::string_view kUnableToStoreLargePayload = "Unable to store more than 2147483647 bytes in one database";
inline constexpr std::string_view kUnableToCompress = "Unable to compress the data";
inline constexpr std::string_view kUnableToCreateOutput = "Unable to create output file";
inline constexpr std::string_view kUnableToWriteOutput = "Unable to write output file";
inline constexpr std::string_view kUnableToWriteOverSource = "Unable to write the database over its source file";
inline constexpr std::string_view kUnableToOpenDatabase = "Unable to open database file";
inline constexpr std::string_view kUnableToReadDatabaseFile = "Unable to read database file";
inline constexpr std::string_view kUnableToReadDatabase = "Unable to read database";

// The packed bitmaps of a "GrayscaleFile2" payload, and their preview.
inline constexpr std::string_view kUnableToReadGrayscalePayload = "Unable to read the grayscale payload";
inline constexpr std::string_view kUnableToPreviewType = "Unable to preview a database without pictures";
inline constexpr std::string_view kUnableToPreviewLarge = "Unable to preview a picture this large";

}  // namespace korvane
