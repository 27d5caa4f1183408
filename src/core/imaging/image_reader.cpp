/*
 * Runs a format's decoder and turns each failure into a status. A failure may be a missing
 * decoder, a reason reported through the context, a standard exception, or a pixel read that left
 * the image empty.
 */
#include "imaging/image_reader.h"

#include <new>
#include <stdexcept>

namespace loopsmith {

TReadStatus TImageReader::Read(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx,
                               bool paramsOnly) const {
    if (!Decode) {
        ctx.Fail(TReadError::UnknownFormat, "no decoder for this format");
        return ctx.Outcome();
    }
    try {
        Decode(stream, image, params, ctx, paramsOnly);
    } catch (const std::bad_alloc&) {
        ctx.Fail(TReadError::TooLarge, "out of memory");
    } catch (const std::length_error&) {
        ctx.Fail(TReadError::TooLarge);
    } catch (const std::exception& e) {
        ctx.Fail(TReadError::Corrupt, e.what());
    }
    // This check is skipped after an abort, which keeps its own reason, and for parameters-only
    // reads.
    if (!ctx.AbortFlag && !paramsOnly && image.IsEmpty()) ctx.Fail(TReadError::Corrupt, "the decoder gave no picture");
    return ctx.Outcome();
}

}  // namespace loopsmith
