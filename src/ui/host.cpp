#include "ui/host.h"

#include <atomic>

namespace ui {

namespace {
RecordingHost& quiet() {
    static auto* h = new RecordingHost;
    return *h;
}
// Read by installation threads (their repaint requests) while the window thread swaps it.
std::atomic<Host*> current{nullptr};
}  // namespace

Host& host() {
    Host* h = current.load();
    return h ? *h : quiet();
}
void set_host(Host* h) { current = h; }

}  // namespace ui
