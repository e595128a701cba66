/*
 * Implements LoopbackModel as per-endpoint queues of scripted IN actions. The test fills them
 * through the reply_* helpers, which go through push() under the device lock, and in() consumes
 * them as the link offers IN URBs. out() appends OUT bytes to received_ and, in echo mode, queues
 * them as the next 0x81 reply, unless a queued OUT stall takes that URB. discarded() moves
 * NoAnswer and AfterDiscards actions along as the client gives up URBs. A DisconnectAfter action
 * leaves a byte budget that cuts the link once those bytes have gone.
 */
#include "loopback_model.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// The standard request number of GET_STATUS, the only control request control() answers.
constexpr uint8_t kGetStatus = 0x00;

} // namespace

// Every reply_* helper ends here: the action is appended under the lock, then the link is kicked
// while the lock is still held.
void LoopbackModel::push(uint8_t endpoint, InAction action)
{
    auto lock = guard();
    in_[endpoint].push_back(std::move(action));
    link().kick();
}

void LoopbackModel::reply(std::vector<uint8_t> bytes, uint8_t endpoint)
{
    push(endpoint, {.kind = InKind::Data, .bytes = std::move(bytes)});
}

// The marker acts on the Data action queued behind it; see the Short case in in().
void LoopbackModel::reply_short(size_t n, uint8_t endpoint)
{
    push(endpoint, {.kind = InKind::Short, .n = n});
}

void LoopbackModel::reply_zero_length(uint8_t endpoint)
{
    push(endpoint, {.kind = InKind::ZeroLength});
}

void LoopbackModel::reply_stall(uint8_t endpoint)
{
    push(endpoint, {.kind = InKind::Stall});
}

void LoopbackModel::reply_none(uint8_t endpoint)
{
    push(endpoint, {.kind = InKind::NoAnswer});
}

// The delay runs from the first time in() reaches this action, not from this call.
void LoopbackModel::reply_late(std::chrono::milliseconds delay, uint8_t endpoint)
{
    push(endpoint, {.kind = InKind::Late, .delay = delay});
}

void LoopbackModel::reply_after_discards(size_t n, uint8_t endpoint)
{
    // With n == 0 nothing is queued, so the next reply is served without waiting for any discard.
    if (n > 0) push(endpoint, {.kind = InKind::AfterDiscards, .n = n});
}

void LoopbackModel::disconnect_after(size_t n, uint8_t endpoint)
{
    // With n == 0 the first IN URB that reaches this action disconnects the link and gets 0 bytes.
    push(endpoint, {.kind = InKind::DisconnectAfter, .n = n});
}

// Each queued stall fails exactly one OUT URB with -EPIPE, and that URB's data are not recorded.
void LoopbackModel::out_stall()
{
    auto lock = guard();
    out_.push_back(OutKind::Stall);
}

void LoopbackModel::refuse_claim(bool refuse)
{
    auto lock = guard();
    refuse_claim_ = refuse;
}

void LoopbackModel::refuse_set_configuration(bool refuse)
{
    auto lock = guard();
    refuse_set_configuration_ = refuse;
}

std::vector<uint8_t> LoopbackModel::received() const
{
    // guard() is non-const, hence the const_cast in every const query.
    auto lock = const_cast<LoopbackModel*>(this)->guard();
    return received_;
}

size_t LoopbackModel::queued(uint8_t endpoint) const
{
    auto lock = const_cast<LoopbackModel*>(this)->guard();
    // find rather than operator[], so a query never creates an empty queue.
    auto it = in_.find(endpoint);
    return it == in_.end() ? 0 : it->second.size();
}

int LoopbackModel::resets() const
{
    auto lock = const_cast<LoopbackModel*>(this)->guard();
    return resets_;
}

// The endpoint is ignored, so every OUT endpoint is treated alike. Example: in echo mode, OUT
// {1,2,3} grows received_ by 3 and queues a 3-byte reply on 0x81 behind any earlier 0x81 actions.
// A zero-length OUT returns 0 and is not echoed.
int LoopbackModel::out(uint8_t endpoint, std::span<const uint8_t> data)
{
    (void)endpoint;
    OutKind action = OutKind::Accept;
    if (!out_.empty()) {
        action = out_.front();
        out_.pop_front();
    }
    if (action == OutKind::Stall) return -EPIPE;
    received_.insert(received_.end(), data.begin(), data.end());
    if (echo_ && !data.empty()) {
        // Appended directly rather than through push(), so no lock is taken here.
        in_[0x81].push_back({.kind = InKind::Data, .bytes = {data.begin(), data.end()}});
        link().kick();
    }
    return static_cast<int>(data.size());
}

// Copies up to `limit` bytes of the first Data action into the buffer.
int LoopbackModel::take_data(std::deque<InAction>& queue, std::span<uint8_t> buffer, size_t limit)
{
    // The front action must be Data. Its entry is popped only once all its bytes have gone, so a
    // reply longer than the URB buffer spreads over several URBs: 10 bytes into 4-byte buffers
    // give 4, 4, 2. An empty reply pops at once and gives a zero-length transfer.
    InAction& data = queue.front();
    const size_t n = std::min({buffer.size(), data.bytes.size() - data.offset, limit});
    if (n > 0) std::memcpy(buffer.data(), data.bytes.data() + data.offset, n);
    data.offset += n;
    if (data.offset == data.bytes.size()) queue.pop_front();
    return static_cast<int>(n);
}

// Actions that produce no result themselves (a Late that is due, a DisconnectAfter with n > 0) are
// consumed, and the loop goes on to the next action within the same call. An empty queue leaves
// the URB pending.
int LoopbackModel::in(uint8_t endpoint, std::span<uint8_t> buffer)
{
    std::deque<InAction>& queue = in_[endpoint];
    while (!queue.empty()) {
        InAction& action = queue.front();
        switch (action.kind) {
        case InKind::Data: {
            auto budget = budget_.find(endpoint);
            if (budget == budget_.end()) return take_data(queue, buffer, buffer.size());
            // The budget caps the transfer. Example: budget 5, an 8-byte reply and a 64-byte
            // buffer give 5 bytes. The budget then reaches 0 and the link is disconnected, while
            // the other 3 bytes stay queued.
            const int n = take_data(queue, buffer, budget->second);
            budget->second -= static_cast<size_t>(n);
            if (budget->second == 0) {
                budget_.erase(budget);
                link().disconnect();
            }
            return n;
        }
        // Example: reply_short(3) and then a 10-byte reply give 3 bytes, and the other 7 are
        // dropped. reply_short(0) gives a zero-length transfer and leaves the whole reply queued,
        // since offset stays 0. If the marker is not followed by Data, the transfer is zero-length
        // and the next action stays.
        case InKind::Short: {
            const size_t n = action.n;
            queue.pop_front();
            if (queue.empty() || queue.front().kind != InKind::Data) return 0;
            const int moved = take_data(queue, buffer, n);
            // The rest of that reply is never sent.
            if (!queue.empty() && queue.front().kind == InKind::Data && queue.front().offset > 0) queue.pop_front();
            return moved;
        }
        case InKind::ZeroLength: queue.pop_front(); return 0;
        case InKind::Stall: queue.pop_front(); return -EPIPE;
        case InKind::NoAnswer: return kPending;      // consumed when the client discards the URB
        case InKind::AfterDiscards: return kPending; // counted down by the client's discards
        // Example: reply_late(50ms) followed by reply(bytes). The first in() at t0 arms the action
        // and stays pending. An in() at t0+60ms pops the action and serves the bytes in the same
        // call.
        case InKind::Late: {
            const auto now = std::chrono::steady_clock::now();
            if (!action.armed) {
                action.armed = true;
                action.due = now + action.delay;
            }
            if (now < action.due) return kPending;
            queue.pop_front();
            continue;
        }
        case InKind::DisconnectAfter: {
            const size_t n = action.n;
            queue.pop_front();
            if (n == 0) {
                link().disconnect();
                return 0;
            }
            // Replaces any budget already active on this endpoint.
            budget_[endpoint] = n;
            continue;
        }
        }
    }
    return kPending;
}

void LoopbackModel::discarded(uint8_t endpoint)
{
    // operator[] creates an empty queue for an endpoint not seen before. Actions other than
    // NoAnswer and AfterDiscards ignore discards.
    std::deque<InAction>& queue = in_[endpoint];
    if (queue.empty()) return;
    InAction& front = queue.front();
    // AfterDiscards counts down once per discard. With n = 2, the first discard leaves 1 and the
    // second pops the action, so the next IN URB is served.
    if (front.kind == InKind::NoAnswer || (front.kind == InKind::AfterDiscards && --front.n == 0)) queue.pop_front();
}

// Only the device-to-host standard device request (0x80) for GET_STATUS, with room for 2 bytes, is
// answered. Every other control request stalls.
int LoopbackModel::control(const ControlSetup& setup, std::span<uint8_t> data)
{
    // A device GET_STATUS: self-powered off, remote wake-up off.
    if (setup.request_type == 0x80 && setup.request == kGetStatus && data.size() >= 2) {
        data[0] = 0;
        data[1] = 0;
        return 2;
    }
    return -EPIPE;
}

int LoopbackModel::claim(int)
{
    // The refusal is a positive errno value, unlike the negative -EPIPE the transfers return.
    return refuse_claim_ ? EBUSY : 0;
}

int LoopbackModel::set_configuration(int)
{
    return refuse_set_configuration_ ? EPIPE : 0;
}

void LoopbackModel::reset()
{
    // Only counts resets: queues, budgets and received_ are kept.
    ++resets_;
}

} // namespace sim
