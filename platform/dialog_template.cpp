/*
 * Turns a font's measured widths into base units and scales dialog-unit rectangles to pixels with
 * them, each edge rounded on its own by the same division.
 */
#include "platform/dialog_template.h"

#include <cstdint>

namespace korvane::platform {

BaseUnits BaseUnitsFromFont(int alphabetWidth, int charHeight) {
    // Twice the average over 52 letters, plus one, halved: the nearest whole pixel.
    return {(alphabetWidth / 26 + 1) / 2, charHeight};
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Half the divisor is added to the magnitude, not to the signed value, so halves move away
    // from zero: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
    const int64_t magnitude = (product < 0 ? -product : product) + half;
    const int64_t quotient = magnitude / (c < 0 ? -static_cast<int64_t>(c) : c);
    return static_cast<int>(negative ? -quotient : quotient);
}

Rect MapDialogRect(const Rect& du, BaseUnits base) {
    return {MulDiv(du.left, base.x, 4), MulDiv(du.top, base.y, 8), MulDiv(du.right, base.x, 4),
            MulDiv(du.bottom, base.y, 8)};
}

}  // namespace korvane::platform
