// A stream that stops taking bytes (a full disk) fails every writer with the
// stream's reason, wherever it stops: never a frame quietly dropped or a
// flag raised without a why.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "encode/gif_encoder.h"
#include "gif/gif_animation_writer.h"
#include "gif/gif_writer.h"
#include "support/test_support.h"
#include "support/write_failure.h"

namespace loopsmith {
namespace {

using TWrite = std::function<void(TStream&)>;

// Adds three 48x40 photo frames and finishes; any EFileError from the stream escapes to the test.
void addFrames(TStream& out) {
    TGifAnimationWriter writer(out);
    test::AddPhotoFrames(writer, 48, 40, 3);
    writer.Finish();
}

// The same three frames through the encoder at High quality, each given 10 as its delay argument.
void encodeFrames(TStream& out) {
    TEncodeSettings settings;
    settings.Quality = TGifQuality::High;
    TGifEncoder encoder(out, settings);
    for (uint32_t k = 0; k < 3; ++k) encoder.AddFrame(test::MakePhotoLike(48, 40, k + 1), 10);
    encoder.Finish();
}

// Writes one image with default params; the context needs an abort flag, but the test expects an
// exception instead.
void saveOne(TStream& out) {
    TIOParams params;
    bool abort = false;
    TProgressContext ctx(abort);
    WriteGifStream(out, test::MakePhotoLike(48, 40), params, ctx);
}

struct WriterCase {
    const char* name;
    TWrite write;
    bool flushes;  // flushes the stream itself at the end
};

TEST(GifWriteFailure, EveryWriterFailsWithTheStreamsReasonWhereverTheDiskFills) {
    const WriterCase kWriters[] = {{"single_frame", saveOne, true},
                                   {"animation", addFrames, false},
                                   {"encoder_high", encodeFrames, false}};
    for (const WriterCase& w : kWriters) {
        // A budget of the largest size_t never runs out, so this run records the writer's whole
        // output and its size.
        test::TFailingStream whole(std::numeric_limits<size_t>::max(), false);
        w.write(whole);
        const size_t size = whole.bytes().size();
        // More than 100 bytes keeps the four stop points apart.
        ASSERT_GT(size, 100u) << w.name;
        struct Point {
            const char* name;
            size_t budget;
            bool failFlush;
        } points[] = {{"header", 3, false}, {"mid_frame", size / 2, false}, {"trailer", size - 1, false},
                      {"flush", size, true}};
        // Stops after 3 bytes, at half, one byte short of the whole, and at the whole size with a
        // failing flush; the last point runs only for writers that flush themselves.
        for (const Point& p : points) {
            if (p.failFlush && !w.flushes) continue;
            SCOPED_TRACE(std::string(w.name) + " at " + p.name);
            test::TFailingStream out(p.budget, p.failFlush);
            try {
                w.write(out);
                // Reaching here means the writer returned without reporting the failure.
                ADD_FAILURE() << "no error";
            } catch (const EFileError& e) {
                EXPECT_EQ(e.reason(), "No space left on device");
            }
        }
    }
}

}  // namespace
}  // namespace loopsmith
