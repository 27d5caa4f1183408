// Any bytes through the JPEG reader, as the loaders call it: the
// parameters-only pass, then the picture.
#include <vector>

#include "imaging/image_reader.h"
#include "codecs/jpeg_decoder.h"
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
        JpegImageReader().Read(stream, image, params, ctx, paramsOnly);
    }
    return 0;
}
