/*
 * Times the protocol's hot paths alone, with no device or link: a full read reply ("{read", 97
 * bytes, "}") fed byte by byte to OnReplyChar, one write frame encoded from default parameters,
 * and one live command formed.
 */
#include <benchmark/benchmark.h>

#include "device/field_table.h"
#include "device/protocol.h"

namespace melvaro {
namespace {

void BM_OnReplyChar(benchmark::State& state) {
    std::string reply = "{read" + std::string(97, '\x33') + "}";
    ProtocolState protocol;
    for (auto _ : state) {
        for (char c : reply) {
            OnReplyChar(static_cast<std::uint8_t>(c), protocol);
        }
        benchmark::DoNotOptimize(protocol.replyText.data());
    }
    // Items are reply bytes, so the rate is per character parsed.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_OnReplyChar);

void BM_EncodeWriteFrame(benchmark::State& state) {
    ParameterBlock block;
    ResetParameters(block);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeWriteFrame(block));
    }
}
BENCHMARK(BM_EncodeWriteFrame);

void BM_FormLiveCommand(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            LiveCommand(LiveKey(Field::MicShare, 3), LiveValue(Field::MicShare, 42)));
    }
}
BENCHMARK(BM_FormLiveCommand);

} // namespace
} // namespace melvaro
