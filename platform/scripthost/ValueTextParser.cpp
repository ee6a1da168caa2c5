#include "ValueTextParser.h"

#include <algorithm>
#include <mutex>

#include "ValueLimits.h"
#include "ValueSnapshot.h"
#include "ValueTextWalk.h"

namespace scripthost {

namespace {

// Memory for up to this much JSON text is kept from one value to the next.
// Past it, what the last value needed is kept, and let go at the next
// smaller one: a run of huge values reuses its pages (fresh pages cost more
// than the parse here), a single one does not stay resident.
constexpr std::size_t kKeptText = std::size_t{4} << 20;

simdjson::dom::parser makeParser()
{
    simdjson::dom::parser parser;
    // The library counts the document itself as a level.
    if (parser.allocate(simdjson::SIMDJSON_PADDING, kMaxDepth + 1) != simdjson::SUCCESS)
        return simdjson::dom::parser();
    return parser;
}

} // namespace

// One document kept for the next parse: a document comes back when the
// module drops its last copy, on whichever queue that is.
class ValueTextParser::SpareDocument : public std::enable_shared_from_this<SpareDocument> {
public:
    std::shared_ptr<simdjson::dom::document> take()
    {
        std::unique_ptr<simdjson::dom::document> document;
        {
            std::lock_guard lock(m_mutex);
            document = std::move(m_spare);
        }
        if (!document)
            document = std::make_unique<simdjson::dom::document>();
        return {document.release(), [spare = weak_from_this()](simdjson::dom::document* dropped) {
                    std::unique_ptr<simdjson::dom::document> owned(dropped);
                    if (auto alive = spare.lock())
                        alive->give(std::move(owned));
                }};
    }
    // Documents for more than `text` bytes are no longer kept.
    void keepUpTo(std::size_t text)
    {
        std::unique_ptr<simdjson::dom::document> dropped; // freed outside the lock
        std::lock_guard lock(m_mutex);
        m_keep = text;
        if (m_spare && m_spare->capacity() > m_keep)
            dropped = std::move(m_spare);
    }

private:
    void give(std::unique_ptr<simdjson::dom::document> document)
    {
        std::lock_guard lock(m_mutex);
        if (!m_spare && document->capacity() <= m_keep)
            m_spare = std::move(document);
    }

    std::mutex m_mutex;
    std::unique_ptr<simdjson::dom::document> m_spare;
    std::size_t m_keep = kKeptText;
};

ValueTextParser::ValueTextParser()
    : m_parser(makeParser())
    , m_spare(std::make_shared<SpareDocument>())
{
}

ValueTextParser::~ValueTextParser() = default;

std::optional<ValueTextParser::Parsed> ValueTextParser::parse(std::string_view json, boost::json::storage_ptr storage,
                                                              Refusal& refusal)
{
    auto document = m_spare->take();
    auto parsed = m_parser.parse_into_document(*document, json.data(), json.size(), false);
    if (!parsed.error())
        return Parsed{host::JSONDocument(std::move(document), host::JSONDocument::Numbers::ScriptDoubles), {}};
    // Walked on demand: the value, when an integer past 64 bits was all the
    // document parser refused; otherwise what the walk stopped at says where.
    simdjson::padded_string_view text(json.data(), json.size(), json.size() + ValueSnapshot::kTextPadding);
    ValueTextWalk walk;
    host::Value walked(std::move(storage));
    auto failed = walk.run(text, walked);
    if (parsed.error() == simdjson::NUMBER_ERROR && !failed)
        return Parsed{{}, std::move(walked)};
    refusal = walk.refusal(parsed.error() == simdjson::NUMBER_ERROR ? failed : parsed.error());
    return std::nullopt;
}

std::optional<host::JSONDocument> ValueTextParser::documentOf(const host::Value& value, Refusal& refusal)
{
    auto made = m_spare->take();
    if (auto failed = m_parser.parse_into_document(*made, host::toJSONText(value)).error()) {
        refusal = {RefusalKind::Unreadable, {}, simdjson::error_message(failed)};
        return std::nullopt;
    }
    return host::JSONDocument(std::move(made), host::JSONDocument::Numbers::ScriptDoubles);
}

void ValueTextParser::keepFor(std::size_t text)
{
    std::size_t keep = std::max(kKeptText, text);
    if (m_parser.capacity() > keep)
        m_parser = makeParser();
    m_spare->keepUpTo(keep);
}

} // namespace scripthost
