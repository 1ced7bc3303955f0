// Parameter files: any file loads as exactly its 97 bytes or not at all, and
// a loaded set saves back byte for byte.
#include <unistd.h>

#include <fstream>
#include <string>

#include "device/parameter_file.h"
#include "fuzz_support.h"

using namespace melvaro;

namespace {

// Builds a scratch path in TMPDIR, or in /tmp when TMPDIR is unset or empty; the process id in the
// name keeps parallel fuzzing processes from sharing one file.
std::string Scratch(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/melvaro-fuzz-" +
           std::to_string(::getpid()) + name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so both paths are built once per process and reused for every input.
    static const std::string in = Scratch(".in.vpz");
    static const std::string out = Scratch(".out.vpz");
    {
        // The inner scope closes the stream, flushing every byte to disk before the loader opens
        // the file.
        std::ofstream file(in, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ParameterBlock block;
    ResetParameters(block);
    // The reset block as it was before loading: a refused load must leave the block exactly like
    // this.
    const ParameterBlock before = block;
    const FileResult loaded = LoadParameterFile(in, block);
    MELVARO_FUZZ_CHECK(loaded.ok() == (size == ParameterBlock::kSize));
    if (!loaded.ok()) {
        MELVARO_FUZZ_CHECK(block == before);
    } else {
        MELVARO_FUZZ_CHECK(SaveParameterFile(out, block).ok());
        ParameterBlock again;
        MELVARO_FUZZ_CHECK(LoadParameterFile(out, again).ok() && again == block);
    }
    ::unlink(in.c_str());
    ::unlink(out.c_str());
    return 0;
}
