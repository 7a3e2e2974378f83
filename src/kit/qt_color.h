#pragma once
// Kit colours as Qt colours, for the code that paints with Qt.
#include <QColor>

#include "kit/color.h"

namespace kit {
inline QColor qc(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}
}  // namespace kit
