/*
 * Turns a list of colours into an encoded movie: the extension picks container and codecs, the
 * encoders are opened, the header is written, then the frames are painted, encoded and muxed one
 * by one. Video and audio encoders go through the same drain step, which hands over one frame and
 * writes out the packets that are ready. The encoders are flushed before the trailer. Once the
 * encoder contexts exist, a failure only clears a flag, so the remaining steps are skipped and
 * control reaches the shared clean-up at the end.
 */
#include "tools/movie_writer/MovieWriter.h"

#include "kestro/src/core/movie/ffmpeg/fFFmpegLibrary.h"

#include <cstring>
#include <strings.h>

namespace
{
// Loaded by WriteTestMovie before its first FFmpeg call.
const fFFmpegLibrary& WriterFFmpeg()
{
    return *fFFmpegLibrary::Get();
}

// Returns false in every case, so a caller can store the reason and leave in one statement. A null
// error drops the reason.
bool Fail(std::string* error, const char* what)
{
    if (error)
        *error = what;
    return false;
}

bool EndsWith(const std::string& s, const char* tail)
{
    // The length test comes first, so a path shorter than the tail never yields a pointer before
    // its start. Case is ignored: "A.WEBM" ends with ".webm".
    const size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// One frame may yield no packet or several, hence the loop. A null frame starts the flush, after
// which this encoder takes no more frames.
bool Drain(AVCodecContext* c, AVStream* st, AVFormatContext* fmt, AVFrame* frame)
{
    if (WriterFFmpeg().avcodec_send_frame(c, frame) < 0)
        return false;
    AVPacket* pkt = WriterFFmpeg().av_packet_alloc();
    int r;
    while ((r = WriterFFmpeg().avcodec_receive_packet(c, pkt)) >= 0)
    {
        // Packets are stamped in encoder ticks, but writing the header may have changed the
        // stream's time base. At 25 frames a second and a stream base of 1/1000, pts 3 becomes
        // 120.
        WriterFFmpeg().av_packet_rescale_ts(pkt, c->time_base, st->time_base);
        pkt->stream_index = st->index;
        // The muxer takes over the packet's data and leaves pkt blank, so the next pass can
        // receive into it again.
        if (WriterFFmpeg().av_interleaved_write_frame(fmt, pkt) < 0)
        {
            WriterFFmpeg().av_packet_free(&pkt);
            return false;
        }
    }
    WriterFFmpeg().av_packet_free(&pkt);
    // EAGAIN means the encoder wants more input and EOF that a flush is complete. Both end the
    // loop normally; other codes are failures.
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}
}  // namespace

bool WriteTestMovie(const std::string& path, const std::vector<MovieFrameColour>& frames,
                    const MovieWriterOptions& o, std::string* error)
{
    const char* missing = nullptr;
    if (!fFFmpegLibrary::Get(&missing))
        return Fail(error, missing);
    AVCodecID codecId = AV_CODEC_ID_MPEG4;
    const char* container = nullptr;
    AVCodecID audioId = AV_CODEC_ID_MP2;
    if (EndsWith(path, ".webm"))
        codecId = AV_CODEC_ID_VP8, container = "webm", audioId = AV_CODEC_ID_VORBIS;
    else if (EndsWith(path, ".wmv"))
        codecId = AV_CODEC_ID_WMV2, container = "asf", audioId = AV_CODEC_ID_WMAV2;
    else
        container = "avi";
    const bool resized = o.resizeAt != 0 && o.resizedWidth != 0 && o.resizedHeight != 0;
    if (resized)
    {
        if (!EndsWith(path, ".avi"))
            return Fail(error, "a size change needs an .avi file");
        codecId = AV_CODEC_ID_MJPEG;
    }

    AVFormatContext* fmt = nullptr;
    if (WriterFFmpeg().avformat_alloc_output_context2(&fmt, nullptr, container, path.c_str()) < 0 || !fmt)
        return Fail(error, "no output format");
    const AVCodec* codec = WriterFFmpeg().avcodec_find_encoder(codecId);
    if (!codec)
    {
        // Only the format context exists so far, so it is all there is to release.
        WriterFFmpeg().avformat_free_context(fmt);
        return Fail(error, "no video encoder");
    }
    AVStream* st = WriterFFmpeg().avformat_new_stream(fmt, nullptr);
    AVCodecContext* c = WriterFFmpeg().avcodec_alloc_context3(codec);
    c->width = int(o.width);
    c->height = int(o.height);
    // One tick is one frame, so a frame's pts is simply its index.
    c->time_base = AVRational{1, int(o.framesPerSecond)};
    c->framerate = AVRational{int(o.framesPerSecond), 1};
    c->pix_fmt = resized ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->gop_size = 12;
    // Four bits a pixel whatever the frame rate: 64 x 48 gives 12288. The cast comes first so that
    // large sizes multiply in 64 bits.
    c->bit_rate = int64_t(o.width) * o.height * 4;
    if (codecId == AV_CODEC_ID_VP8)
        WriterFFmpeg().av_opt_set(c->priv_data, "deadline", "realtime", 0), c->qmin = 4, c->qmax = 20;
    else
        c->qmin = 2, c->qmax = 4;
    // Such containers keep the codec's setup data in their own header. The flag must be set before
    // avcodec_open2, so that the data is there when the parameters are copied to the stream.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = WriterFFmpeg().avcodec_open2(c, codec, nullptr) >= 0 && WriterFFmpeg().avcodec_parameters_from_context(st->codecpar, c) >= 0;
    st->time_base = c->time_base;
    // The second size's encoder writes into the same stream.
    AVCodecContext* c2 = nullptr;
    if (ok && resized)
    {
        // Only the second encoder's size differs in what is set here. The stream's parameters are
        // not copied again, so the header announces the first size.
        c2 = WriterFFmpeg().avcodec_alloc_context3(codec);
        c2->width = int(o.resizedWidth);
        c2->height = int(o.resizedHeight);
        c2->time_base = c->time_base;
        c2->framerate = c->framerate;
        c2->pix_fmt = c->pix_fmt;
        c2->qmin = c->qmin;
        c2->qmax = c->qmax;
        c2->bit_rate = c->bit_rate;
        ok = WriterFFmpeg().avcodec_open2(c2, codec, nullptr) >= 0;
    }

    AVCodecContext* ac = nullptr;
    AVStream* ast = nullptr;
    if (ok && o.audio)
    {
        // Without an encoder for this codec the movie is written with no audio track and no error;
        // ac stays null, which the later audio steps test.
        const AVCodec* acodec = WriterFFmpeg().avcodec_find_encoder(audioId);
        if (acodec)
        {
            ast = WriterFFmpeg().avformat_new_stream(fmt, nullptr);
            ac = WriterFFmpeg().avcodec_alloc_context3(acodec);
            ac->sample_rate = 44100;
            ac->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            WriterFFmpeg().av_channel_layout_copy(&ac->ch_layout, &stereo);
            ac->bit_rate = 64000;
            ac->time_base = AVRational{1, 44100};
            if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
                ac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            ok = WriterFFmpeg().avcodec_open2(ac, acodec, nullptr) >= 0 && WriterFFmpeg().avcodec_parameters_from_context(ast->codecpar, ac) >= 0;
            ast->time_base = ac->time_base;
        }
    }
    // Formats flagged NOFILE do their own input and output, so they get no file handle.
    if (ok && !(fmt->oformat->flags & AVFMT_NOFILE))
        ok = WriterFFmpeg().avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok)
        ok = WriterFFmpeg().avformat_write_header(fmt, nullptr) >= 0;

    AVFrame* frame = WriterFFmpeg().av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    ok = ok && WriterFFmpeg().av_frame_get_buffer(frame, 0) >= 0;
    int64_t audioPts = 0;
    for (size_t i = 0; ok && i < frames.size(); ++i)
    {
        AVCodecContext* enc = c;
        if (c2 && i >= o.resizeAt)
        {
            if (i == o.resizeAt)
            {
                // The first encoder's held-back packets must go out before the second one's. The
                // picture is then allocated anew, since its buffer fits only the old size.
                ok = Drain(c, st, fmt, nullptr);
                WriterFFmpeg().av_frame_free(&frame);
                frame = WriterFFmpeg().av_frame_alloc();
                frame->format = c2->pix_fmt;
                frame->width = c2->width;
                frame->height = c2->height;
                ok = ok && WriterFFmpeg().av_frame_get_buffer(frame, 0) >= 0;
            }
            enc = c2;
        }
        // The encoder may still refer to the previous picture. In that case this gives the frame
        // its own copy, so painting does not change what is being encoded.
        ok = ok && WriterFFmpeg().av_frame_make_writable(frame) >= 0;
        const MovieFrameColour& col = frames[i];
        // Rows are linesize bytes apart, which can be more than the width. The detailed sum wraps
        // at 256: y 200 at column 50, row 3, frame 2 gives 269, stored as 13.
        for (int y = 0; ok && y < enc->height; ++y)
            for (int x = 0; x < enc->width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = o.detailed ? uint8_t(col.y + x + y * 3 + int(i) * 5) : col.y;
        for (int y = 0; ok && y < enc->height / 2; ++y)
        {
            std::memset(frame->data[1] + y * frame->linesize[1], col.u, size_t(enc->width / 2));
            std::memset(frame->data[2] + y * frame->linesize[2], col.v, size_t(enc->width / 2));
        }
        frame->pts = int64_t(i);
        ok = ok && Drain(enc, st, fmt, frame);
        // Silence up to the video's time.
        while (ok && ac && audioPts * int64_t(o.framesPerSecond) < int64_t(i + 1) * 44100)
        {
            // The loop test compares audioPts / 44100 with (i + 1) / framesPerSecond without
            // dividing. At 25 frames a second, frame 0 needs 1764 samples, so two MP2 frames of
            // 1152 go out.
            AVFrame* af = WriterFFmpeg().av_frame_alloc();
            af->format = ac->sample_fmt;
            af->nb_samples = ac->frame_size > 0 ? ac->frame_size : 1024;
            WriterFFmpeg().av_channel_layout_copy(&af->ch_layout, &ac->ch_layout);
            af->sample_rate = ac->sample_rate;
            ok = WriterFFmpeg().av_frame_get_buffer(af, 0) >= 0;
            if (ok)
            {
                // Planar formats have one plane per channel, packed ones a single plane;
                // linesize[0] is the size of each.
                for (int ch = 0; ch < AV_NUM_DATA_POINTERS && af->data[ch]; ++ch)
                    std::memset(af->data[ch], 0, size_t(af->linesize[0]));
                af->pts = audioPts;
                audioPts += af->nb_samples;
                ok = Drain(ac, ast, fmt, af);
            }
            WriterFFmpeg().av_frame_free(&af);
        }
    }
    // Flushes the encoder that took the last frame. With resizeAt 10, ten frames never reach the
    // switch and the first encoder is flushed; with eleven it was flushed at the switch, so the
    // second is.
    ok = ok && Drain(c2 && frames.size() > o.resizeAt ? c2 : c, st, fmt, nullptr);
    if (ok && ac)
        ok = Drain(ac, ast, fmt, nullptr);
    if (ok)
        ok = WriterFFmpeg().av_write_trailer(fmt) >= 0;
    WriterFFmpeg().av_frame_free(&frame);
    WriterFFmpeg().avcodec_free_context(&c);
    WriterFFmpeg().avcodec_free_context(&c2);
    WriterFFmpeg().avcodec_free_context(&ac);
    // Freeing the format context does not close the file, so that happens first. The handle is
    // null if opening failed or was never reached.
    if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE))
        WriterFFmpeg().avio_closep(&fmt->pb);
    WriterFFmpeg().avformat_free_context(fmt);
    return ok ? true : Fail(error, "encoding failed");
}
