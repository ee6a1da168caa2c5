/*
 * Carries out the requests a panel page sends as JSON objects. The handler picks an operation by
 * its "op" string and passes the reply on, so an answer may come at once, from a controller
 * callback or from the main thread. Playing a pattern answers directly and keeps one haptic engine
 * and one player between requests, both used under the mutex, so a new pattern replaces the one
 * before.
 */
#include "PanelCommands.h"

#include "CHHapticEngine.h"
#include "HapticPatternObject.h"
#include "NSBundle.h"
#include "NSURL.h"
#include "PatternFile.h"
#include "RunLoop.h"
#include "UIApplication.h"
#include "URLSchemes.h"
#include "VirtualControllers.h"

namespace panel {

namespace {

// A field of another type counts as missing, so a caller's default covers both: an attach request
// whose name is the number 5 gets "Panel controller".
std::optional<std::string> stringField(const host::Object& o, const char* key)
{
    auto* v = o.if_contains(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return std::string(v->get_string());
}

// Gathers the conversion's skips for the answer: the first few, and how many.
class SkipList final : public HapticPatternReport {
public:
    // Counts each skip but keeps text for three. Indexes arrive from 0 and are shown from 1: event
    // 0, parameter 1 reads "event 1 parameter 2: " and the reason.
    void skipped(std::optional<std::size_t> event, std::optional<std::size_t> parameter, std::string_view reason) override
    {
        ++count;
        if (lines.size() >= 3)
            return;
        std::string where = event ? "event " + std::to_string(*event + 1) : std::string("pattern");
        if (parameter)
            where += " parameter " + std::to_string(*parameter + 1);
        lines.push_back(where + ": " + std::string(reason));
    }
    // With five skips this gives the three kept lines joined by "; " and then "; and 2 more".
    std::string summary() const
    {
        std::string text;
        for (const auto& l : lines)
            text += (text.empty() ? "" : "; ") + l;
        if (count > lines.size())
            text += "; and " + std::to_string(count - lines.size()) + " more";
        return text;
    }
    std::size_t count = 0;
    std::vector<std::string> lines;
};

} // namespace

void PanelCommands::handle(const host::Value& request, PanelReply reply)
{
    // The request must already be known to be a JSON object; only its fields are checked from here
    // on.
    const auto& o = request.as_object();
    auto op = stringField(o, "op");
    if (!op)
        return reply(false, "the request has no \"op\"");
    if (*op == "attach")
        return attach(o, std::move(reply));
    if (*op == "detach")
        return detach(o, std::move(reply));
    if (*op == "openURL")
        return openURL(o, std::move(reply));
    if (*op == "reload") {
        // Empty until setReload has been called, and calling an empty std::function would throw.
        if (!m_reload)
            return reply(false, "reload: this app cannot reload its script");
        return m_reload(std::move(reply));
    }
    if (*op == "play") {
        auto text = stringField(o, "text");
        if (!text)
            return reply(false, "play: the request has no file text");
        // Returns once the player has started, so the answer does not wait for the pattern to end.
        auto played = play(stringField(o, "name").value_or("the file"), *text);
        return reply(played.ok, played.message);
    }
    // Said as JSON, so nothing the page sent can break the line.
    reply(false, "unknown request " + host::toJSONText(host::Value(op->substr(0, 40))));
}

void PanelCommands::attach(const host::Object& o, PanelReply reply)
{
    testbench::VirtualControllers::Pad pad;
    pad.name = stringField(o, "name").value_or("Panel controller");
    // A missing name took the default above, so an empty one here was sent as such and is refused.
    if (pad.name.empty() || pad.name.size() > 100)
        return reply(false, "attach: a controller's name is 1 to 100 characters");
    // The callback holds its own copy of the reply, because it may run after this method has
    // returned. The result is either the new controller's number or the reason it failed.
    testbench::VirtualControllers::shared().attach(std::move(pad), [reply](testbench::VirtualControllers::AttachResult result) {
        if (auto* id = std::get_if<int>(&result))
            reply(true, "attached controller " + std::to_string(*id));
        else
            reply(false, "attach: " + std::get<std::string>(result));
    });
}

void PanelCommands::detach(const host::Object& o, PanelReply reply)
{
    auto* id = o.if_contains("controller");
    // The order matters: as_int64 is reached only for an integer, and the range is checked in 64
    // bits so that the cast to int below cannot lose anything. A number held as a double is
    // refused.
    if (!id || !id->is_int64() || id->as_int64() < 1 || id->as_int64() > 1'000'000)
        return reply(false, "detach: the request names no controller number");
    int number = static_cast<int>(id->as_int64());
    // Here a filled result is the error text and an empty one means success.
    testbench::VirtualControllers::shared().detach(number, [reply, number](testbench::VirtualControllers::DetachResult error) {
        if (error)
            reply(false, "detach: " + *error);
        else
            reply(true, "detached controller " + std::to_string(number));
    });
}

void PanelCommands::openURL(const host::Object& o, PanelReply reply)
{
    auto text = stringField(o, "url");
    if (!text)
        return reply(false, "openURL: the request has no URL");
    // Parsing and the scheme rule run on the calling thread, so a refused URL is answered without
    // posting anything to the main loop. The task gets its own copy of the URL, since this one is
    // a local.
    auto url = NSURL::URLWithString(*text);
    if (!url)
        return reply(false, "openURL: " + NSURL::whyNotAURL(*text).value_or("not a URL"));
    // The rule of a real launch: only the schemes the app's Info.plist declares.
    if (auto refused = URLSchemes::declaredIn(NSBundle::mainBundle().infoDictionary()).whyRefused(*url))
        return reply(false, "openURL: refused: " + *refused);
    // The same door a hand-over from another program comes through.
    RunLoop::main().post([url = *url, reply] {
        UIApplication::sharedApplication()->openURL(url);
        // Sent after openURL returns; it names only the scheme, not the whole URL.
        reply(true, "opened a URL of the scheme " + url.scheme());
    });
}

// The text is read, checked and converted before the lock is taken, so a file that fails any of
// these leaves the pattern now playing undisturbed.
PanelCommands::Played PanelCommands::play(const std::string& name, const std::string& text)
{
    auto read = readPatternText(text);
    if (auto* error = std::get_if<PatternFileError>(&read))
        return {false, name + ": " + error->message};
    auto& file = std::get<PatternFile>(read);
    if (!file.malformed.empty())
        return {false, name + ": " + file.malformed.front() +
                           (file.malformed.size() > 1 ? " (and " + std::to_string(file.malformed.size() - 1) + " more)" : "")};
    // The app's own conversion, so the panel plays what the app would.
    SkipList skips;
    auto pattern = HapticPatternObject(file.dictionary).makePattern(&skips);
    // A pattern the conversion left empty plays nothing: said, not "played".
    if (!pattern || pattern->events().empty())
        return {false, name + ": nothing to play" + (skips.count ? " (" + skips.summary() + ")" : std::string())};

    // Held to the end, so two plays at once cannot both create the engine or swap the player under
    // each other.
    std::lock_guard lock(m_mutex);
    NSError error;
    // Created on the first play and reused afterwards. A failed creation leaves the pointer null,
    // so the next play tries again.
    if (!m_engine) {
        m_engine = CHHapticEngine::initAndReturnError(&error);
        if (!m_engine)
            return {false, name + ": the device has no haptic engine (" + error.localizedDescription() + ")"};
        m_engine->setPlaysHapticsOnly(true);
    }
    // Asked on every play, not just after creation, so an engine that has stopped in the meantime
    // is started again.
    if (!m_engine->startAndReturnError(&error))
        return {false, name + ": the haptic engine did not start (" + error.localizedDescription() + ")"};
    // Silences the earlier pattern before its player is replaced. The error is not asked for, as a
    // failed cancel does not prevent the new play. If the steps below fail, the old pattern stays
    // cancelled.
    if (m_player)
        m_player->cancelAndReturnError(nullptr);
    m_player = m_engine->createAdvancedPlayerWithPattern(pattern, &error);
    // Time 0 means at once.
    if (!m_player || !m_player->startAtTime(0, &error))
        return {false, name + ": the pattern did not play (" + error.localizedDescription() + ")"};
    std::string message = "playing " + name + " (" + std::to_string(pattern->events().size()) + " events)";
    if (skips.count)
        message += "; skipped by the app's conversion: " + skips.summary();
    // Gives the number of items and only the first of them, for instance "; not carried: 2 ("
    // followed by that item. The play still counts as a success.
    if (!file.notCarried.empty())
        message += "; not carried: " + std::to_string(file.notCarried.size()) + " (" + file.notCarried.front() + ")";
    return {true, message};
}

} // namespace panel
