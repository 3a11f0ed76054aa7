// Compressed blocks against the bare kit on the same bytes in the same run: a
// 96000-byte state record written and read as a block (file stream, CRC-32,
// chunk framing) against imploding and exploding its 8192-byte chunks in
// memory. ratio = block time / bare kit time: the cost of the framing.
#include "kavel/core/Implode.h"
#include "state/CompressedBlock.h"
#include "tools/SampleData.h"

#include "bench/BenchRatio.h"

#include <cstdio>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kRecordSize = 96000;

const Bytes& Record() {
    static const Bytes record = [] {
        Bytes bytes = tools::SampleBinary(kRecordSize / 2, 1);
        const Bytes text = tools::SampleText(kRecordSize - kRecordSize / 2, 2);
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    }();
    return record;
}

// The chunks imploded one by one, in memory.
std::vector<Bytes> ImplodeChunks() {
    static Bytes work(kImplodeWorkSize);
    std::vector<Bytes> chunks;
    const Bytes& record = Record();
    for (uint32_t at = 0; at < kRecordSize; at += kBlockChunkSize) {
        const uint32_t length = std::min(kBlockChunkSize, kRecordSize - at);
        Bytes out(length);
        ImplodeMemoryStream stream{record.data() + at, length, 0, out.data(), length, 0};
        Implode(ImplodeMemoryRead, ImplodeMemoryWrite, work.data(), &stream, IMPLODE_BINARY, 1024);
        out.resize(stream.outputPosition);
        chunks.push_back(std::move(out));
    }
    return chunks;
}

void ExplodeChunks(const std::vector<Bytes>& chunks, Bytes& out) {
    static Bytes work(kExplodeWorkSize);
    uint32_t filled = 0;
    for (const Bytes& chunk : chunks) {
        ImplodeMemoryStream stream{chunk.data(),        uint32_t(chunk.size()),        0,
                                   out.data() + filled, uint32_t(out.size()) - filled, 0};
        Explode(ImplodeMemoryRead, ImplodeMemoryWrite, work.data(), &stream);
        filled += stream.outputPosition;
    }
}

void BM_WriteBlock(benchmark::State& state) {
    FILE* file = std::tmpfile();
    ReportTimeRatio(
        state,
        [&] {
            std::rewind(file);
            benchmark::DoNotOptimize(WriteCompressedBlock(Record().data(), kRecordSize, file));
        },
        [] { benchmark::DoNotOptimize(ImplodeChunks()); });
    std::fclose(file);
}
BENCHMARK(BM_WriteBlock)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadBlock(benchmark::State& state) {
    FILE* file = std::tmpfile();
    WriteCompressedBlock(Record().data(), kRecordSize, file);
    const std::vector<Bytes> chunks = ImplodeChunks();
    Bytes out(kRecordSize);
    ReportTimeRatio(
        state,
        [&] {
            std::rewind(file);
            if (!ReadCompressedBlock(out.data(), kRecordSize, file))
                state.SkipWithError("block not read back");
        },
        [&] { ExplodeChunks(chunks, out); });
    std::fclose(file);
}
BENCHMARK(BM_ReadBlock)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
