// The stored texts on a POSIX system: a database's name and type are UTF-8, kept as they are.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"

namespace korvane {
namespace {

TEST(TextPosix, StoredTextsAreTheUtf8ItselfAndCanHoldEveryCharacter) {
    for (const std::string text : {"", "Notes", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC" /* "Café 日本" */}) {
        EXPECT_EQ(StoredText(text), std::optional<std::string>(text));
        EXPECT_EQ(StoredTextReplacing(text), text);
        EXPECT_EQ(ShownText(text), text);
    }
}

}  // namespace
}  // namespace korvane
