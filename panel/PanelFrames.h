#pragma once
// The texts the panel sends its pages, each one JSON object with a "type":
//
//   {"type":"hello","now":T,"colors":{...},"windowSeconds":S}
//       first, on connect: the drawing colours (the haptics tool's, from
//       PlotLayout.h) and how many seconds a timeline shows.
//   {"type":"batch","now":T,"changes":[[source,t,kind,event,type,intensity,sharpness,duration,heavy,light],...],
//    "lines":[[level,text],...],"dropped":N}
//       what happened since the last batch: kind 1 start, 0 end; heavy and
//       light are null for an output without motors; "dropped" counts what
//       the app side had to drop.
//   {"type":"status","now":T,"launchScreen":"shown"|"hidden","storefront":"DEU"|null,
//    "configuration":{KEY:value,...},"controllers":[{"number":N,"name":...,"virtual":bool}],
//    "pages":N}
//   {"type":"reply","id":ID,"ok":bool,"message":"..."}   an answer to a page's request
//   {"type":"dropped","count":N}   frames this page missed, being slow to read
//
// Times (T, t) are the steady clock's milliseconds, the trace lines' `t`.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PanelFeed.h"
#include "Value.h"

namespace panel {

struct PanelControllerInfo {
    int number = 0;
    std::string name;
    bool isVirtual = false;
};

struct PanelStatus {
    bool launchScreenHidden = false;
    std::optional<std::string> storefront;
    std::map<std::string, std::string> configuration;
    std::vector<PanelControllerInfo> controllers;
    std::size_t pages = 0;
};

double steadyMs(std::chrono::steady_clock::time_point t);

std::string helloFrame(double windowSeconds);
// `names`: the feed's names by number, at least those the changes use.
std::string batchFrame(const std::vector<FeedChange>& changes, const std::vector<std::string>& names,
                       const std::vector<FeedLine>& lines, std::uint64_t dropped);
std::string statusFrame(const PanelStatus& status);
std::string replyFrame(const host::Value& id, bool ok, const std::string& message);
std::string droppedFrame(std::uint64_t count);

} // namespace panel
