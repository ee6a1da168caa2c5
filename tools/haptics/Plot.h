#pragma once
// Pictures of haptics, drawn with cairo as PNG or SVG.
//
// A pattern (PatternPicture): lanes for intensity and sharpness, and for
// audio volume when the pattern has audio, over one time axis in seconds,
// each 0...1. A continuous event is a band from its start to its end, as
// high as it is felt at each moment (curves and dynamic parameters applied,
// the value as written dashed); a tap is a spike at its start; an audio
// event is a grey band in the audio lane, one that plays a file named by
// the file. The title and note lines are the caller's: the notes say what
// the pattern leaves out.
//
// A trace (Trace): a pair of lanes per output, in order of appearance. A
// device's: each played event a bar from its start to its end, as high as
// its intensity above and its sharpness below; one the trace never ended
// runs to the right edge, ends in an open arrow and is said to have no end.
// A controller's: its heavy and light motor levels as steps.
//
// Every lane has its own 0...1 scale, marked at 0, 0.25, 0.5, 0.75 and 1;
// a legend under the title names what each colour is. A picture of more
// events than its plot has pixel columns merges what falls in one column:
// each column shows the highest band and tap there (and, in a trace's
// sharpness lane, the highest and lowest value), so its cost follows its
// pixels.
#include <string>

#include "PatternPicture.h"
#include "PlotCanvas.h"
#include "PlotLayout.h"
#include "Trace.h"

PlotLayout patternLayout(const PatternPicture& picture);
PlotLayout traceLayout(const Trace& trace);

// Drawn into an image surface (ARGB32) for tests and PNG; the caller destroys it.
cairo_surface_t* drawPattern(const PatternPicture& picture, const std::string& title);
cairo_surface_t* drawTrace(const Trace& trace, const std::string& title);

// Writes the picture to `path`: SVG when it ends in ".svg", PNG otherwise.
// Answers false with a one-line `error` when the file cannot be written.
bool writePatternPicture(const std::string& path, const PatternPicture& picture, const std::string& title,
                         std::string& error);
bool writeTracePicture(const std::string& path, const Trace& trace, const std::string& title, std::string& error);
