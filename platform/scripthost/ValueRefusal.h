#pragma once
// Why a script value is refused, and the message that says so.
//
// The refusals the snapshot script finds (ValueSnapshot.js) are listed once,
// in SCRIPTHOST_SNAPSHOT_REFUSALS: the script is handed this list by name
// when it is set up and answers with the number of the one it found, so no
// tag is written in two places and no engine message is read.
//
// Guarantees: a message stays short whatever the keys: each key in a path
// is clipped to kMaxKeyInMessage bytes (at a character boundary) and a path
// of more than 2 × kPathEnds segments keeps kPathEnds at each end. The size
// bounds (Values, Text) are said without a place, as no one place causes them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace scripthost {

// X(kind, name): refusals the snapshot script reports; `name` is how the
// script refers to the tag.
#define SCRIPTHOST_SNAPSHOT_REFUSALS(X) \
    X(Cycle, "cycle")                    \
    X(Depth, "depth")                    \
    X(BigInt, "bigint")                  \
    X(Values, "values")                  \
    X(Text, "text")

enum class RefusalKind {
#define SCRIPTHOST_REFUSAL_ENUM(kind, name) kind,
    SCRIPTHOST_SNAPSHOT_REFUSALS(SCRIPTHOST_REFUSAL_ENUM)
#undef SCRIPTHOST_REFUSAL_ENUM
    LoneSurrogate, // found where the text is read: UTF-8 cannot carry one
    Threw,         // a getter, toJSON or proxy trap threw; `detail` says what
    Unreadable,    // the text did not parse for another reason; `detail` says why
};

struct SnapshotTag {
    RefusalKind kind;
    const char* name;
};
inline constexpr SnapshotTag kSnapshotTags[] = {
#define SCRIPTHOST_REFUSAL_TAG(kind, name) {RefusalKind::kind, name},
    SCRIPTHOST_SNAPSHOT_REFUSALS(SCRIPTHOST_REFUSAL_TAG)
#undef SCRIPTHOST_REFUSAL_TAG
};

// The snapshot's tag number as a kind; nothing for a number it cannot send.
std::optional<RefusalKind> snapshotRefusal(double tag);

using PathSegment = std::variant<std::string, std::size_t>; // key or index

struct Refusal {
    RefusalKind kind;
    std::vector<PathSegment> path; // from the top; empty at the top level
    std::string detail;            // Threw, Unreadable: what was thrown or why

    // "cyclic value at .hapticEvents[0]", "value holds more than … values".
    std::string message() const;
};

inline constexpr std::size_t kMaxKeyInMessage = 40;
inline constexpr std::size_t kPathEnds = 8;

// At most kMaxKeyInMessage bytes of `key`, cut at a character boundary.
std::string clipKey(std::string_view key);

} // namespace scripthost
