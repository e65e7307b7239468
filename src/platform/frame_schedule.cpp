/*
 * Decides when another frame must be worked out and whether a finished one needs showing.
 * DrawSnapshot flattens draw data to bytes and compares it with the kept bytes; that verdict goes
 * to frame_done, which pays off one owed frame and may order another. note raises the debt
 * according to the cause. Call matches first, then frame_done, and take only for a changed frame
 * that is shown, so that the snapshot stays equal to what is on screen.
 */
#include "platform/frame_schedule.h"

#include <algorithm>
#include <cstring>

namespace platform {

// =======================================================================================
// DrawSnapshot
// =======================================================================================

namespace {

// Walks the draw data as one byte stream, field by field: the structs themselves have padding
// whose bytes mean nothing.
template <typename Sink>
void walk(const ImDrawData& data, Sink&& sink) {
    const auto value = [&](const auto& v) { sink(&v, sizeof v); };
    value(data.DisplayPos.x), value(data.DisplayPos.y);
    value(data.DisplaySize.x), value(data.DisplaySize.y);
    value(data.FramebufferScale.x), value(data.FramebufferScale.y);
    value(data.CmdListsCount);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        // Each size goes in ahead of the bytes it counts, so buffers divided differently cannot
        // produce the same stream.
        value(list.VtxBuffer.Size);
        sink(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
        value(list.IdxBuffer.Size);
        sink(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
        value(list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            value(cmd.ClipRect.x), value(cmd.ClipRect.y), value(cmd.ClipRect.z), value(cmd.ClipRect.w);
            // Only the texture's id is compared, not its pixels: new pixels under the same id need
            // an Expose to be shown.
            value(cmd.TextureId);
            value(cmd.VtxOffset), value(cmd.IdxOffset), value(cmd.ElemCount);
            value(cmd.UserCallback), value(cmd.UserCallbackData);
        }
    }
}

}  // namespace

bool DrawSnapshot::matches(const ImDrawData& data) const {
    if (!kept_ || !data.Valid) return false;
    std::size_t at = 0;
    bool same = true;
    walk(data, [&](const void* p, std::size_t n) {
        // An empty buffer may have a null Data pointer, which must not reach memcmp.
        if (!same || n == 0) return;
        // While same holds, at is no larger than bytes_.size(), so the subtraction cannot wrap.
        same = n <= bytes_.size() - at && std::memcmp(bytes_.data() + at, p, n) == 0;
        at += n;
    });
    // A frame that matches only the beginning of the kept bytes is still different.
    return same && at == bytes_.size();
}

void DrawSnapshot::take(const ImDrawData& data) {
    bytes_.clear();
    walk(data, [&](const void* p, std::size_t n) {
        if (n == 0) return;
        const auto* b = static_cast<const unsigned char*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    });
    kept_ = data.Valid;
}

// =======================================================================================
// FrameSchedule
// =======================================================================================

void FrameSchedule::note(Cause cause) {
    // The debt is raised with max, not added up: ten inputs before a frame owe two frames, not
    // twenty.
    switch (cause) {
    case Cause::Input:
        // A press and its release that arrive together reach ImGui over two frames.
        owed_ = std::max(owed_, 2);
        settling_ = true;
        changed_in_a_row_ = 0;
        break;
    case Cause::Wake:
        owed_ = std::max(owed_, 1);
        settling_ = true;
        changed_in_a_row_ = 0;
        break;
    case Cause::Expose:
        owed_ = std::max(owed_, 1);
        force_ = true;
        settling_ = true;
        changed_in_a_row_ = 0;
        break;
    case Cause::Timer:
        owed_ = std::max(owed_, 1);
        break;
    }
}

// After one Wake with unpaced frames that keep changing, each of the first seven orders another
// and the eighth stops settling.
bool FrameSchedule::frame_done(bool unchanged, bool paced) {
    const bool show = force_ || !unchanged;
    force_ = false;
    if (owed_ > 0) --owed_;
    if (settling_) {
        if (unchanged) {
            // While a frame is still owed after input, settling goes on, as that frame may change
            // the picture.
            settling_ = owed_ > 0;
        } else if (paced || ++changed_in_a_row_ >= kMaxSettlingFrames) {
            // An animation changes every frame: its own timer paces it, no faster. A page that
            // never settles gives up here too rather than drawing at full rate.
            settling_ = owed_ > 0;
        } else {
            owed_ = std::max(owed_, 1);
        }
    }
    return show;
}

std::chrono::microseconds frame_interval(int refresh_hz) {
    // Whole microseconds, rounded down: 60 Hz gives 16666.
    return std::chrono::microseconds(1'000'000 / (refresh_hz > 0 ? refresh_hz : 60));
}

}  // namespace platform
