// The state object's hot paths: the inbox list over many conversations, one tick of
// the expiry sweep over many messages, and sending next to sealing alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "state/headless_messenger.h"

namespace halvorn {
namespace {

using Fixture = HeadlessMessenger;

// Apart from the random id, everything follows from the two arguments: even indexes are outgoing,
// odd ones come from "Peer", and expiresAt is stored as given.
ChatMessage benchMessage(std::size_t i, std::optional<Date> expiresAt) {
    ChatMessage m;
    m.id = Uuid::random();
    m.isOutgoing = i % 2 == 0;
    m.senderName = m.isOutgoing ? "You" : "Peer";
    m.text = "Message number " + std::to_string(i) + " travelling through the mix.";
    m.timestamp = "09:14";
    m.statusText = "Delivered (PQ Ratchet #" + std::to_string(i) + ")";
    m.expiresAt = expiresAt;
    return m;
}

// Flags and counts come from remainders of the index, so every run builds the same mix. Index 0
// divides by all of them and is at once group, pinned and archived; index 5 is only a group, with
// two unread.
std::vector<ChatThread> manyConversations(std::size_t count, std::size_t messagesEach, Date now) {
    static const char* const kNames[] = {"Elena", "Kaito",     "Nadia", "Dr. Patel",
                                         "Sam",   "Household", "Relay", "Quorum"};
    std::vector<ChatThread> chats(count);
    for (std::size_t i = 0; i < count; ++i) {
        ChatThread& c = chats[i];
        c.id = "chat-" + std::to_string(i);
        // The eight first words repeat, so index 14 becomes "Relay Contact 14" and 10,000
        // conversations hold 1,250 of each word.
        c.name = std::string(kNames[i % 8]) + " Contact " + std::to_string(i);
        c.accountId = "hvn1bench" + std::to_string(i * 7919) + "q9r2t6w0y3z7a5c8e2g4";
        c.isGroup = i % 5 == 0;
        c.isPinned = i % 97 == 0;
        c.isArchived = i % 13 == 0;
        c.unreadCount = static_cast<std::int64_t>(i % 3);
        c.disappearingTimer = "24h";
        c.peerReplyPool = {"ok"};
        for (std::size_t j = 0; j < messagesEach; ++j) {
            // Half carry a lifetime far in the future, half none: nothing is due.
            const std::optional<Date> expiry =
                j % 2 == 0 ? std::optional<Date>(now + std::chrono::hours(24)) : std::nullopt;
            c.messages.push_back(benchMessage(j, expiry));
        }
    }
    return chats;
}

// Target: under 5 ms per call.
void BM_FilteredChats10000WithQuery(benchmark::State& state) {
    Fixture f;
    f.model->setChats(manyConversations(10'000, 2, f.scheduler.wallNow()));
    // The query differs from the stored "Relay Contact 14" in case and outer spaces, so it matches
    // only if the filter evens out both. The "shown" counter tells whether anything was found.
    f.model->setSearchQuery("  RELAY contact 1 ");
    std::size_t shown = 0;
    for (auto _ : state) {
        auto list = f.model->filteredChats();
        shown = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_FilteredChats10000WithQuery)->Unit(benchmark::kMillisecond);

// Target: under 2 ms per tick.
void BM_ExpirySweepTick1000x100NothingDue(benchmark::State& state) {
    Fixture f;
    f.model->setChats(manyConversations(1'000, 100, f.scheduler.wallNow()));
    // The sweep is called directly and the scheduler is not advanced, so the expiry dates stay 24
    // hours ahead through all iterations.
    for (auto _ : state) f.model->runExpirySweep();
    std::size_t total = 0;
    for (const auto& c : f.model->chats()) total += c.messages.size();
    // 1,000 conversations of 100 messages give 100,000. Had any been removed, later ticks would
    // have had less to walk and the time would mean little.
    if (total != 100'000) state.SkipWithError("the sweep removed messages");
}
BENCHMARK(BM_ExpirySweepTick1000x100NothingDue)->Unit(benchmark::kMillisecond);

const std::string kBody = "Forward Secrecy check: meet at the usual place at nine.";

void BM_SealHybridCell(benchmark::State& state) {
    Fixture f;
    const auto engine = f.model->cryptoEngine();
    for (auto _ : state) {
        auto cell = engine->sealHybridCell(kBody, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(cell);
    }
}
BENCHMARK(BM_SealHybridCell)->Unit(benchmark::kMicrosecond);

// Lets the deliveries started by the measured sends finish, untimed, and keeps the
// conversation from growing without end.
void settle(Fixture& f) {
    f.scheduler.advance(3.35);
    // This is a copy, so clearing messages below changes nothing in the model until setChats hands
    // the list back. The model must hold at least one conversation, as the first is read
    // unchecked.
    auto chats = f.model->chats();
    if (chats[0].messages.size() > 200) {
        chats[0].messages.clear();
        f.model->setChats(std::move(chats));
    }
}

void BM_SendMessage(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.model->sendMessage(kBody, "chat-elena");
        // Settling runs with the timer stopped, so only the send itself is measured.
        state.PauseTiming();
        settle(f);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SendMessage)->Unit(benchmark::kMicrosecond);

// Both, interleaved in one loop so that clock drift hits them alike; target: the
// ratio at most 1.2.
void BM_SendMessageOverSealRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Fixture f;
    const auto engine = f.model->cryptoEngine();
    double sealSeconds = 0, sendSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto cell = engine->sealHybridCell(kBody, std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(cell);
        // One reading ends the seal and starts the send, leaving no gap between the two intervals.
        const auto t1 = Clock::now();
        f.model->sendMessage(kBody, "chat-elena");
        const auto t2 = Clock::now();
        sealSeconds += std::chrono::duration<double>(t1 - t0).count();
        sendSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        settle(f);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["seal_us"] = sealSeconds / n * 1e6;
    state.counters["send_us"] = sendSeconds / n * 1e6;
    // The ratio compares totals, not single pairs: 0.50 s of sealing and 0.55 s of sending give
    // 1.1. With no sealing time recorded it is 0 instead of a division by zero.
    state.counters["ratio"] = sealSeconds > 0 ? sendSeconds / sealSeconds : 0;
}
// The benchmark's own time covers a seal plus a send, so read the counters for the separate costs.
BENCHMARK(BM_SendMessageOverSealRatio)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
}  // namespace halvorn
