#pragma once
// One tape's memory kept for the next value read: fresh pages cost more
// than laying a big value out, so a run of big values reuses them.
//
// Guarantees: a tape a document still holds is never handed out; it comes
// back when the last copy of its document is dropped, on whichever queue.
// Memory past what is kept (keepUpTo) is let go, so a single huge value
// does not stay resident.
#include <cstddef>
#include <memory>
#include <mutex>

#include "JSONTape.h"

namespace scripthost {

class SpareTape : public std::enable_shared_from_this<SpareTape> {
public:
    // A tape with room for `slots` slots and `bytes` bytes; what it held is
    // not cleared.
    std::unique_ptr<host::JSONTape> take(std::size_t slots, std::size_t bytes);
    // The tape as documents share it: it comes back here when dropped.
    std::shared_ptr<const host::JSONTape> share(std::unique_ptr<host::JSONTape> tape);
    // Tapes holding more than `bytes` of memory are no longer kept.
    void keepUpTo(std::size_t bytes);

    static std::size_t memoryOf(const host::JSONTape& tape)
    {
        return tape.slotCapacity * sizeof(host::JSONSlot) + tape.byteCapacity;
    }

private:
    void give(std::unique_ptr<host::JSONTape> tape);

    std::mutex m_mutex;
    std::unique_ptr<host::JSONTape> m_spare;
    std::size_t m_keep = 0;
};

} // namespace scripthost
