// Linux: the ALSA sequencer knows every port's subscribers and the clients they belong to.
#include "platform/PortUsers.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <mutex>

namespace corvane
{
namespace
{
// One client of this process's own for the queries, opened on the first one and kept:
// a client opened for each query would be announced to every other program each time.
class QueryClient
{
public:
    ~QueryClient()
    {
        if (handle != nullptr)
            snd_seq_close (handle);
    }

    snd_seq_t* get()
    {
        if (handle == nullptr && ! failed)
        {
            failed = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0;
            if (failed)
                handle = nullptr;
            else
                snd_seq_set_client_name (handle, "corvane port check");
        }
        return handle;
    }

    std::mutex lock;

private:
    snd_seq_t* handle = nullptr;
    bool failed = false;
};

QueryClient& queryClient()
{
    static QueryClient client;
    return client;
}

// "client-port", as JUCE's ALSA code names a port.
bool parseIdentifier (const juce::String& identifier, int& client, int& port)
{
    const auto clientText = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto portText = identifier.fromFirstOccurrenceOf ("-", false, false);
    if (! clientText.containsOnly ("0123456789") || ! portText.containsOnly ("0123456789") || clientText.isEmpty()
        || portText.isEmpty())
        return false;
    client = clientText.getIntValue();
    port = portText.getIntValue();
    return true;
}
} // namespace

PortUsers sequencerPortUsers (const juce::String& identifier, PortDirection direction)
{
    PortUsers users;
    int client = 0, port = 0;
    if (! parseIdentifier (identifier, client, port))
        return users;

    auto& query = queryClient();
    const std::lock_guard<std::mutex> hold (query.lock);
    auto* seq = query.get();
    if (seq == nullptr)
        return users;

    snd_seq_query_subscribe_t* subs = nullptr;
    snd_seq_query_subscribe_alloca (&subs);
    snd_seq_addr_t root { (unsigned char) client, (unsigned char) port };
    snd_seq_query_subscribe_set_root (subs, &root);
    // The host's input reads what the port sends: the others that read it too; its
    // output writes to the port: the others that write to it.
    snd_seq_query_subscribe_set_type (subs, direction == PortDirection::input ? SND_SEQ_QUERY_SUBS_READ
                                                                            : SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index (subs, 0);

    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca (&info);
    const int self = snd_seq_client_id (seq);
    while (snd_seq_query_port_subscribers (seq, subs) >= 0)
    {
        const auto* other = snd_seq_query_subscribe_get_addr (subs);
        const bool exclusive = snd_seq_query_subscribe_get_exclusive (subs) != 0;
        snd_seq_query_subscribe_set_index (subs, snd_seq_query_subscribe_get_index (subs) + 1);
        if (other->client == self || snd_seq_get_any_client_info (seq, other->client, info) < 0)
            continue;
        // This process's own clients (JUCE's, which holds the updater's ports) are not others.
        if (snd_seq_client_info_get_pid (info) == (int) getpid())
            continue;
        const juce::String name (juce::CharPointer_UTF8 (snd_seq_client_info_get_name (info)));
        if (isSoundServerBridge (name))
            continue;
        users.programs.addIfNotAlreadyThere (name.isNotEmpty() ? name : "client " + juce::String (other->client));
        users.held = users.held || exclusive;
    }
    return users;
}

} // namespace corvane
