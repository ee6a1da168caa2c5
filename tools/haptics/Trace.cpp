/*
 * Turns trace text into spans and motor steps in one pass over its lines. Each accepted line is
 * timed against the first accepted one and assigned to its source; it may then add motor levels
 * and open or close a span. An end only finds a start already read, so line order matters. Spans
 * left open get their end last, once the full duration is known.
 */
#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "HapticTraceOutput.h"

Trace readTrace(const std::string& text)
{
    Trace trace;
    std::optional<double> origin;
    std::map<std::string, std::size_t, std::less<>> sourceIndex;
    // Holds indices into trace.spans, as pointers would dangle when the vector grows. The source
    // is in the key so equal ids on two sources stay apart.
    std::map<std::pair<std::size_t, std::uint64_t>, std::size_t> open;
    // Line by line in place: a copy of a large trace would double its cost.
    for (std::size_t at = 0; at < text.size();) {
        // Without a final newline, find gives npos, which min turns into the text's end.
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        auto parsed = HapticTraceOutput::parseLine(line);
        if (!parsed || !std::isfinite(parsed->timeMs)) {
            ++trace.otherLines;
            continue;
        }
        if (!origin)
            origin = parsed->timeMs;
        // With a first line at 5000 ms, one at 6500 ms lies at 1.5 s.
        double t = (parsed->timeMs - *origin) / 1000;
        auto [known, added] = sourceIndex.try_emplace(parsed->source, trace.sources.size());
        if (added)
            trace.sources.push_back(TraceSource{parsed->source, {}, {}});
        const std::size_t source = known->second;
        if (parsed->heavy)
            trace.sources[source].heavy.emplace_back(t, *parsed->heavy);
        if (parsed->light)
            trace.sources[source].light.emplace_back(t, *parsed->light);
        auto key = std::make_pair(source, parsed->eventId);
        if (parsed->kind == HapticChange::Kind::Start) {
            open[key] = trace.spans.size();
            trace.spans.push_back(
                TraceSpan{source, parsed->eventId, parsed->eventType, t, t, parsed->intensity, parsed->sharpness, true});
        } else if (auto it = open.find(key); it != open.end()) {
            TraceSpan& span = trace.spans[it->second];
            // Keeps a span from ending before its start when the closing line carries an earlier
            // time.
            span.end = std::max(t, span.start);
            span.open = false;
            open.erase(it);
        }
        trace.duration = std::max(trace.duration, t);
    }
    for (auto& span : trace.spans) {
        trace.duration = std::max(trace.duration, span.end);
        trace.hasOpenSpans = trace.hasOpenSpans || span.open;
    }
    for (auto& span : trace.spans)
        if (span.open)
            span.end = std::max(span.start, trace.duration);
    return trace;
}
