#pragma once
// What the protocol core asks the link to do, in the order it must be done.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane
{
struct CoreAction
{
    enum class Kind
    {
        send,       // bytes: one frame for the linked output (dropped when none is linked)
        startTimer, // value1: the period in ms; a running timer starts over
        stopTimer,
        post,       // value1..3: the event code and its two values
        sleep,      // value1: ms
        closeLink,  // the module stopped answering: close the linked pair
        closeImage  // the image file is no longer read
    };

    Kind kind = Kind::stopTimer;
    int32_t value1 = 0, value2 = 0, value3 = 0;
    std::vector<uint8_t> bytes;
};

// The actions of one call into the core. They live in the core and are valid until
// its next call; their buffers serve the next calls, so a transfer allocates nothing
// per block once under way.
class CoreActions
{
public:
    const CoreAction* begin() const { return pool.data(); }
    const CoreAction* end() const { return pool.data() + used; }
    size_t size() const { return used; }
    const CoreAction& operator[] (size_t i) const { return pool[i]; }

    void clear() { used = 0; }
    CoreAction& add (CoreAction::Kind kind, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0)
    {
        if (used == pool.size())
            pool.emplace_back();
        auto& a = pool[used++];
        a.kind = kind;
        a.value1 = v1;
        a.value2 = v2;
        a.value3 = v3;
        a.bytes.clear();
        return a;
    }

private:
    std::vector<CoreAction> pool;
    size_t used = 0;
};

} // namespace corvane
