// Any bytes through the EMF reader, header only and in full.
#include <vector>

#include "codecs/emf_decoder.h"
#include "util/stream.h"

using namespace loopsmith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (bool paramsOnly : {true, false}) {
        TMemoryStream stream(bytes);
        TRaster image;
        TIOParams params;
        bool abort = false;
        TProgressContext ctx(abort);
        ReadEmfStream(stream, image, params, ctx, paramsOnly);
    }
    return 0;
}
