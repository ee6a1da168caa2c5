/*
 * Recycles one tape's buffers between reads. A tape goes out through take, is wrapped by share
 * once filled, and reaches give when its last reference drops. The mutex covers only the spare and
 * the limit, so allocating and freeing happen outside it.
 */
#include "SpareTape.h"

namespace scripthost {

std::unique_ptr<host::JSONTape> SpareTape::take(std::size_t slots, std::size_t bytes)
{
    std::unique_ptr<host::JSONTape> tape;
    {
        std::lock_guard lock(m_mutex);
        tape = std::move(m_spare);
    }
    if (!tape)
        tape = std::make_unique<host::JSONTape>();
    if (tape->slotCapacity < slots) {
        tape->slots.reset(); // before the new one: the two need not be resident at once
        tape->slots.reset(new host::JSONSlot[slots]);
        tape->slotCapacity = slots;
    }
    if (tape->byteCapacity < bytes) {
        tape->bytes.reset();
        tape->bytes.reset(new char[bytes]);
        tape->byteCapacity = bytes;
    }
    tape->size = 0;
    tape->byteCount = 0;
    return tape;
}

std::shared_ptr<const host::JSONTape> SpareTape::share(std::unique_ptr<host::JSONTape> tape)
{
    // The weak reference lets documents outlive this object: the tape is then simply freed, as it
    // is if no shared_ptr owns this object.
    return {tape.release(), [spare = weak_from_this()](const host::JSONTape* dropped) {
                std::unique_ptr<host::JSONTape> owned(const_cast<host::JSONTape*>(dropped));
                if (auto alive = spare.lock())
                    alive->give(std::move(owned));
            }};
}

void SpareTape::keepUpTo(std::size_t bytes)
{
    std::unique_ptr<host::JSONTape> dropped; // freed outside the lock
    std::lock_guard lock(m_mutex);
    m_keep = bytes;
    if (m_spare && memoryOf(*m_spare) > m_keep)
        dropped = std::move(m_spare);
}

void SpareTape::give(std::unique_ptr<host::JSONTape> tape)
{
    {
        std::lock_guard lock(m_mutex);
        // The limit starts at 0, so until keepUpTo raises it a tape with any capacity is freed
        // here.
        if (!m_spare && memoryOf(*tape) <= m_keep) {
            m_spare = std::move(tape);
            return;
        }
    }
    tape.reset(); // not kept: freed outside the lock
}

} // namespace scripthost
