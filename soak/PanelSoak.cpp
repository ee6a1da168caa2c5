// Soak of a connected live panel: a pattern loops on an engine whose output
// is the app's device trace (watched by the panel), a page reads every frame,
// for SECONDS (default 600). Prints resident memory every PERIOD seconds
// (default 30) and the growth from the end of the first period (warm-up) to
// the end; after warm-up it should stay flat.
//
//   soak_panel [seconds] [period]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CHHapticEngine.h"
#include "HapticTraceOutput.h"
#include "PanelClient.h"
#include "PanelServer.h"

namespace {

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int period = argc > 2 ? std::atoi(argv[2]) : 30;
    auto folder = std::filesystem::temp_directory_path() / ("panel-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"index.html", "panel.js", "panel.css"})
        std::ofstream(folder / name) << name;

    panel::PanelServer::Options options;
    options.token = panel::PanelToken::fromText("soak");
    options.pageFolder = folder;
    auto started = panel::PanelServer::start(std::move(options));
    if (auto* why = std::get_if<std::string>(&started)) {
        std::fprintf(stderr, "soak_panel: %s\n", why->c_str());
        return 1;
    }
    auto server = std::move(std::get<std::unique_ptr<panel::PanelServer>>(started));
    HapticTraceOutput::setProcessWatcher(server->feed().get());

    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    paneltest::Page page(server->port(), "/ws?token=soak", host, "http://" + host);
    std::size_t frames = 0;
    std::thread reader([&] {
        paneltest::beast::flat_buffer buffer;
        paneltest::beast::error_code ec;
        while (!ec) {
            page.ws.read(buffer, ec);
            buffer.consume(buffer.size());
            ++frames;
        }
    });

    // A 10 ms buzz and a tap every 20 ms, looped: 150 changes a second.
    std::FILE* sink = std::fopen("/dev/null", "w");
    auto engine = CHHapticEngine::engineWithOutput(std::make_shared<HapticTraceOutput>("device", sink));
    NSError error;
    auto pattern = CHHapticPattern::initWithEvents(
        {CHHapticEvent("HapticContinuous", {{"HapticIntensity", 0.8f}}, 0, 0.01), CHHapticEvent("HapticTransient", {}, 0.015, 0)}, {},
        &error);
    engine->startAndReturnError(&error);
    auto player = engine->createAdvancedPlayerWithPattern(pattern, &error);
    player->setLoopEnabled(true);
    player->startAtTime(0, &error);

    double warm = 0;
    for (int t = period; t <= seconds; t += period) {
        std::this_thread::sleep_for(std::chrono::seconds(period));
        malloc_trim(0);
        double mb = residentMB();
        if (t == period)
            warm = mb;
        std::printf("%5d s  resident %.1f MB  frames %zu\n", t, mb, frames);
        std::fflush(stdout);
    }
    std::printf("growth after warm-up: %.2f MB\n", residentMB() - warm);
    player->cancelAndReturnError(nullptr);
    HapticTraceOutput::setProcessWatcher(nullptr);
    boost::system::error_code ec;
    page.ws.next_layer().shutdown(paneltest::tcp::socket::shutdown_both, ec);
    server->stop();
    reader.join();
    std::fclose(sink);
    std::filesystem::remove_all(folder);
    return 0;
}
