#include "cli/MessageLoop.h"
#include "platform/MessagePump.h"

namespace corvane::cli
{
void dispatchNextMessage()
{
    // The command line has one message thread, and so one pump.
    static MessagePump pump (MessagePump::LookAhead::always);
    pump.dispatchNext();
}
} // namespace corvane::cli
