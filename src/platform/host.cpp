/*
 * Hands out the current host, unowned, or one lasting RecordingHost when none is set.
 */
#include "platform/host.h"

namespace platform {

namespace {
RecordingHost& quiet() {
    static auto* h = new RecordingHost;
    return *h;
}
Host* current = nullptr;
}  // namespace

Host& host() { return current ? *current : quiet(); }
void set_host(Host* h) { current = h; }

}  // namespace platform
