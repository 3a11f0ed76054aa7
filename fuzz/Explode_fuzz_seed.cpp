// Writes starting inputs for the explode fuzzer: streams of our implode in
// both literal modes and all three dictionary sizes, and a short known one.
#include "kavel/core/Implode.h"
#include "tools/SampleData.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compresses four sample inputs and saves each resulting stream as a starting input. Implode has
// no direct access to the data: it pulls input through Read and hands output to Write, and both
// find their state in the Pipe passed as context. Four inputs, two literal modes and three
// dictionary sizes give stream0 to stream23, next to the fixed stream named known.
struct Pipe {
    const std::vector<uint8_t>* input;
    size_t position;
    std::vector<uint8_t> output;
};

uint32_t Read(uint8_t* buffer, uint32_t* size, void* context) {
    auto* pipe = static_cast<Pipe*>(context);
    // The remaining bytes are capped by the room offered, so 3000 bytes with room for 2048 go out
    // as 2048, then 952, then 0 once the input is used up.
    size_t count = pipe->input->size() - pipe->position;
    if (count > *size)
        count = *size;
    if (count > 0)
        std::memcpy(buffer, pipe->input->data() + pipe->position, count);
    pipe->position += count;
    return uint32_t(count);
}

void Write(const uint8_t* buffer, uint32_t* size, void* context) {
    auto* pipe = static_cast<Pipe*>(context);
    // Appends, since one stream may arrive over several calls.
    pipe->output.insert(pipe->output.end(), buffer, buffer + *size);
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    if (!Save(folder + "/known", {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}))
        return 1;
    const std::vector<uint8_t> inputs[] = {tools::SampleText(2500, 1), tools::SampleBinary(3000, 2),
                                           tools::SampleRandom(300, 3), std::vector<uint8_t>(2000, 0)};
    std::vector<uint8_t> work(kImplodeWorkSize);
    int index = 0;
    for (const std::vector<uint8_t>& input : inputs) {
        for (const uint32_t mode : {IMPLODE_BINARY, IMPLODE_ASCII}) {
            for (const uint32_t dictionary : {1024u, 2048u, 4096u}) {
                // A fresh Pipe for each run restarts the input at 0 and empties the output; only
                // the work buffer is shared, as the runs follow one another.
                Pipe pipe{&input, 0, {}};
                if (Implode(Read, Write, work.data(), &pipe, mode, dictionary) != IMPLODE_OK)
                    return 1;
                if (!Save(folder + "/stream" + std::to_string(index++), pipe.output))
                    return 1;
            }
        }
    }
    return 0;
}
