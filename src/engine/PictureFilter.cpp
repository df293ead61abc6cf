/*
 * Runs decoded pictures through an FFmpeg filter graph that deinterlaces and rotates them. The
 * chain text is fixed at construction. The graph is built from the first picture pushed and
 * rebuilt when the size or pixel format changes. Callers push pictures, pushing null to flush at
 * the end, and pull filtered pictures, whose timestamps come back on the constructor's time base.
 */
#include "engine/PictureFilter.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "support/Error.h"

namespace kavori {

std::string PictureFilterChain(int rotation, bool deinterlace) {
    std::string chain;
    auto add = [&](const std::string& f) { chain += (chain.empty() ? "" : ",") + f; };
    // Fields are separated before the picture is turned (a turned picture's
    // lines are no longer fields).
    if (deinterlace) add("bwdif=mode=send_frame:parity=auto:deint=interlaced");
    // The angle is folded into 0 to 359 so that negative values work: -90 gives 270 and 450 gives
    // 90. Any other angle adds nothing.
    switch (((rotation % 360) + 360) % 360) {
    case 90: add("transpose=clock"); break;
    case 180: add("hflip,vflip"); break;
    case 270: add("transpose=cclock"); break;
    default: break;
    }
    return chain;
}

TPictureFilter::TPictureFilter(int rotation, bool deinterlace, AVRational timeBase)
    : chain_(PictureFilterChain(rotation, deinterlace)), timeBase_(timeBase) {}

void TPictureFilter::Build(const AVFrame* f) {
    // Resetting the graph replaces any earlier one, along with the source and sink filters it
    // owned.
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) throw KavoriError("Out of memory");
    graph_->nb_threads = 1;
    // An unknown sample aspect (numerator 0) is passed to the buffer source as square pixels.
    const AVRational sar = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{1, 1};
    const std::string args = "video_size=" + std::to_string(f->width) + "x" + std::to_string(f->height) +
                             ":pix_fmt=" + std::to_string(f->format) + ":time_base=" + std::to_string(timeBase_.num) +
                             "/" + std::to_string(timeBase_.den) + ":pixel_aspect=" + std::to_string(sar.num) + "/" +
                             std::to_string(sar.den);
    auto fail = [&](const char* what, int r) {
        throw KavoriError(std::string("Cannot set up the picture filter (") + what + "): " + ff::ErrorText(r));
    };
    int r = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         graph_.get());
    if (r < 0) fail("source", r);
    r = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_.get());
    if (r < 0) fail("sink", r);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        throw KavoriError("Out of memory");
    }
    // The labels "in" and "out" tie the chain's open ends to the buffer source and the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    r = avfilter_graph_parse_ptr(graph_.get(), chain_.c_str(), &inputs, &outputs, nullptr);
    // The lists are freed whether or not parsing succeeded, before any throw.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (r < 0) fail(chain_.c_str(), r);
    r = avfilter_graph_config(graph_.get(), nullptr);
    if (r < 0) fail(chain_.c_str(), r);
    // Size and format are stored only after the graph is configured; Push compares each picture
    // against them.
    width_ = f->width;
    height_ = f->height;
    format_ = f->format;
}

void TPictureFilter::Push(const AVFrame* f) {
    if (!Active()) return;
    if (!f) {
        // A null frame marks the end of input so that the graph releases the pictures it still
        // holds. Without a graph there is nothing to drain.
        if (graph_) av_buffersrc_add_frame_flags(source_, nullptr, 0);
        return;
    }
    // A picture of another size or format (a stream that changes mid-way)
    // gets a filter of its own; a picture the old one still held is lost.
    if (!graph_ || f->width != width_ || f->height != height_ || f->format != format_) Build(f);
    // With KEEP_REF the source takes its own reference, which leaves the caller's frame intact.
    const int r = av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(f), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0) throw KavoriError("Cannot filter a picture: " + ff::ErrorText(r));
}

bool TPictureFilter::Pull(AVFrame* out) {
    if (!graph_) return false;
    // Returns false both when the graph needs more input and when it has ended.
    if (av_buffersink_get_frame(sink_, out) < 0) return false;
    // Back on the pictures' own time base (bwdif counts in half frames).
    const AVRational tb = av_buffersink_get_time_base(sink_);
    if (out->pts != AV_NOPTS_VALUE) out->pts = av_rescale_q(out->pts, tb, timeBase_);
    out->best_effort_timestamp = out->pts;
    return true;
}

} // namespace kavori
