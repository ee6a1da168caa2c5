#pragma once
// How high and how low the items of a crowded picture reach in each pixel
// column. A picture of more events than it has columns is drawn from this,
// column by column, so its cost (memory, time, SVG size) follows its pixels
// and not the number of events.
#include <vector>

class PixelColumns {
public:
    explicit PixelColumns(int columns);

    // An item over pixels x0...x1 (a point when they are equal) whose edge
    // stands at pixel height y (smaller is higher). What lies beside the
    // picture is left out; what is not a number is ignored.
    void add(double x0, double x1, double y);

    // Runs of neighbouring columns whose highest (lowest) item stands in the
    // same pixel row: f(firstColumn, pastLastColumn, row), left to right.
    template <typename F>
    void forEachHighest(F f) const { runs(m_highest, f); }
    template <typename F>
    void forEachLowest(F f) const { runs(m_lowest, f); }

private:
    static constexpr int kEmpty = -1;
    template <typename F>
    static void runs(const std::vector<int>& rows, F f)
    {
        const int n = static_cast<int>(rows.size());
        for (int from = 0; from < n;) {
            int to = from + 1;
            while (to < n && rows[to] == rows[from])
                ++to;
            if (rows[from] != kEmpty)
                f(from, to, rows[from]);
            from = to;
        }
    }

    std::vector<int> m_highest, m_lowest; // pixel rows, kEmpty where nothing stands
};
