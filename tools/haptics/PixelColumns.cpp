#include "PixelColumns.h"

#include <algorithm>
#include <cmath>

PixelColumns::PixelColumns(int columns)
    : m_highest(static_cast<std::size_t>(std::max(columns, 0)), kEmpty),
      m_lowest(static_cast<std::size_t>(std::max(columns, 0)), kEmpty)
{
}

void PixelColumns::add(double x0, double x1, double y)
{
    const double n = static_cast<double>(m_highest.size());
    if (std::isnan(x0) || std::isnan(x1) || std::isnan(y) || x1 < 0 || x0 >= n || y < 0)
        return;
    // The columns the item touches: a point, or an item ending on a column's
    // edge, stands in the column it starts in.
    const int first = static_cast<int>(std::floor(std::max(x0, 0.0)));
    const int last = std::max(first, static_cast<int>(std::ceil(std::min(x1, n))) - 1);
    const int row = static_cast<int>(std::min(std::floor(y), 1e9));
    for (int c = first; c <= last; ++c) {
        if (m_highest[c] == kEmpty || row < m_highest[c])
            m_highest[c] = row;
        if (row > m_lowest[c])
            m_lowest[c] = row;
    }
}
