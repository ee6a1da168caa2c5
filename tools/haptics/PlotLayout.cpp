#include "PlotLayout.h"

#include <algorithm>
#include <cmath>

int PlotLayout::height() const
{
    return static_cast<int>(std::ceil(axisY() + bottom + noteLines * kNoteLineHeight));
}

double PlotLayout::x(double seconds) const
{
    return left + (width - left - right) * (seconds / duration);
}

double PlotLayout::laneTop(int lane) const
{
    return top + lane * (laneHeight + gap) + (lane / std::max(lanesPerGroup, 1)) * groupGap;
}

double PlotLayout::y(int lane, double value) const
{
    // A margin keeps a full value inside the frame, clear of its edge.
    double high = laneTop(lane) + 8, low = laneBottom(lane);
    return low - (low - high) * value;
}

double PlotLayout::noteY(int line) const
{
    return axisY() + bottom + (line + 0.7) * kNoteLineHeight;
}

double tickStep(double duration)
{
    if (!(duration <= kMaximumPlotSeconds))
        duration = kMaximumPlotSeconds;
    for (double decade = 0.001;; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (duration / (m * decade) <= 10)
                return m * decade;
}

double niceDuration(double end)
{
    // Past the limit, or at no finite time: the axis stops at the limit.
    if (!(end < kMaximumPlotSeconds))
        return kMaximumPlotSeconds;
    end = std::max(end, 0.05);
    double step = tickStep(end);
    return std::min(std::ceil(end / step - 1e-9) * step, kMaximumPlotSeconds);
}
