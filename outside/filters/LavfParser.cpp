/*
 * Demultiplexes a file with libavformat, reading it through an IAsyncReader, and hands its packets
 * to a splitter filter. Packets go out either compressed or, in the decoded mode, as YV12 pictures
 * and 16-bit PCM. Open connects the static read and seek callbacks to the reader through a custom
 * AVIOContext, probes the format, checks it against the accepted names and adds one output pin per
 * usable stream. DemuxLoop then reads packets until the file ends, a delivery fails or the filter
 * asks to stop, and DemuxSeek repositions the file between loops. Times become 100 ns units
 * relative to the file's start time, and m_position is the byte offset the callbacks share.
 */
#include "LavfParser.h"

#include "AvDecoder.h"
#include "DecodedTypes.h"
#include "SoundConverter.h"

#include "platform/base/DebugLog.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaType.h"
#include "splitter/base/BaseSplitterFilter.h"
#include "splitter/base/BaseSplitterOutputPin.h"
#include "splitter/base/Packet.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace filters {

namespace {

// The buffer must come from av_malloc because libavformat may replace it. That is why close frees
// m_io->buffer and not the pointer first handed over.
constexpr int io_buffer_size = 65536;
// This is REFERENCE_TIME's 100 ns tick used as a time base, so a 90 kHz stream's 90000 becomes
// 10000000.
constexpr AVRational media_time_base{1, 10000000};

// The code a RIFF file would give the codec: containers' own tags (MP4's
// "mp4a", a transport stream's stream types) mean something else there.
DWORD riff_tag(const AVCodecParameters& p, const AVCodecTag* table)
{
    // The lookup takes a null-terminated list of tables and gives 0 for a codec none of them
    // holds.
    const AVCodecTag* const tables[] = {table, nullptr};
    return av_codec_get_tag(tables, p.codec_id);
}

template <class Header>
Header* with_extradata(CMediaType& type, const AVCodecParameters& p)
{
    const std::size_t extra = p.extradata_size > 0 ? static_cast<std::size_t>(p.extradata_size) : 0;
    // Extradata follows the header in the same block. Only the header part is zeroed before the
    // extradata is copied in.
    auto* header = reinterpret_cast<Header*>(type.AllocFormatBuffer(static_cast<ULONG>(sizeof(Header) + extra)));
    if (header == nullptr) return nullptr;
    std::memset(header, 0, sizeof(Header));
    if (extra != 0) std::memcpy(header + 1, p.extradata, extra);
    return header;
}

bool video_type(const AVStream& stream, CMediaType& type)
{
    const AVCodecParameters& p = *stream.codecpar;
    GUID subtype{};
    DWORD fourcc = 0;
    // MPEG-1 and MPEG-2 keep their own subtypes with a zero biCompression. Every other codec needs
    // a tag to get a subtype.
    if (p.codec_id == AV_CODEC_ID_MPEG1VIDEO) subtype = MEDIASUBTYPE_MPEG1Payload;
    else if (p.codec_id == AV_CODEC_ID_MPEG2VIDEO) subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    else if (p.codec_id == AV_CODEC_ID_H264) fourcc = MAKEFOURCC('H', '2', '6', '4');   // avcC or start codes: the decoder reads both
    else fourcc = riff_tag(p, avformat_get_riff_video_tags());
    if (fourcc != 0) subtype = plat::fourcc_guid(fourcc);
    // A stream without a known subtype or without a size gets no type, and so gets no pin.
    if (subtype == GUID_NULL || p.width <= 0 || p.height <= 0) return false;
    type = CMediaType(MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = with_extradata<VIDEOINFOHEADER>(type, p);
    if (vih == nullptr) return false;
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    // The average frame rate comes first, else the real base rate. For 30000/1001,
    // av_rescale(10000000, 1001, 30000) gives 333667, rounded to nearest.
    if (rate.num > 0 && rate.den > 0) vih->AvgTimePerFrame = av_rescale(10000000, rate.den, rate.num);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = p.width;
    vih->bmiHeader.biHeight = p.height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = fourcc;
    type.SetVariableSize();
    type.SetTemporalCompression(TRUE);
    return true;
}

bool audio_type(const AVStream& stream, CMediaType& type)
{
    const AVCodecParameters& p = *stream.codecpar;
    const DWORD tag = riff_tag(p, avformat_get_riff_audio_tags());
    const int channels = p.ch_layout.nb_channels;
    // wFormatTag is 16 bits wide, so larger tags cannot be carried.
    if (tag == 0 || tag > 0xFFFF || channels <= 0 || p.sample_rate <= 0) return false;
    type = CMediaType(MEDIATYPE_Audio);
    const GUID subtype = plat::fourcc_guid(tag);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wfe = with_extradata<WAVEFORMATEX>(type, p);
    if (wfe == nullptr) return false;
    wfe->wFormatTag = static_cast<WORD>(tag);
    wfe->nChannels = static_cast<WORD>(channels);
    wfe->nSamplesPerSec = static_cast<DWORD>(p.sample_rate);
    wfe->nAvgBytesPerSec = static_cast<DWORD>(p.bit_rate / 8);
    wfe->nBlockAlign = static_cast<WORD>(p.block_align > 0 ? p.block_align : 1);
    wfe->wBitsPerSample = static_cast<WORD>(p.bits_per_coded_sample);
    // cbSize counts the extradata bytes that with_extradata placed after the structure.
    wfe->cbSize = static_cast<WORD>(p.extradata_size > 0 ? p.extradata_size : 0);
    type.SetVariableSize();
    return true;
}

}

bool stream_media_type(const AVStream& stream, CMediaType& type)
{
    // Only audio and video streams get a type; any other stream is skipped.
    switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: return video_type(stream, type);
    case AVMEDIA_TYPE_AUDIO: return audio_type(stream, type);
    default: return false;
    }
}

namespace {

constexpr REFERENCE_TIME default_frame_time = 400000;   // 25 frames a second, when nothing says otherwise
constexpr std::size_t sound_piece_bytes = 192000;        // a second of 48 kHz stereo

}

// A stream the reader decodes: its decoder, the converter to the pin's type
// and the time the next frame without one takes.
struct LavfParser::DecodedStream {
    DecoderSetup setup;
    AvDecoder decoder;
    // This is set only for video, and deliver_frame tells video from audio by this pointer.
    std::unique_ptr<PictureConverter> picture;
    std::unique_ptr<SoundConverter> sound;
    // These hold the output rate and channels, and stay 0 for video streams.
    int rate = 0, channels = 0;
    REFERENCE_TIME next_time = 0;
};

LavfParser::LavfParser(CBaseSplitterFilter* filter, std::vector<std::string_view> formats, StreamOutput output)
    : CBaseParser(filter), m_formats(std::move(formats)), m_output(output)
{
}

LavfParser::~LavfParser()
{
    close();
}

void LavfParser::close()
{
    // The input is closed first, while m_io still exists. libavformat does not free a pb supplied
    // by the caller, so the buffer and then the context are freed here.
    avformat_close_input(&m_file);
    if (m_io != nullptr) av_freep(&m_io->buffer);
    avio_context_free(&m_io);
}

int LavfParser::read(void* opaque, uint8_t* buffer, int size) noexcept
{
    auto* self = static_cast<LavfParser*>(opaque);
    LONGLONG total = 0, available = 0;
    // The total length is read on each call, and reads stop there with AVERROR_EOF.
    if (FAILED(self->m_reader->Length(&total, &available))) return AVERROR(EIO);
    const LONGLONG left = total - self->m_position;
    if (left <= 0) return AVERROR_EOF;
    const LONG n = static_cast<LONG>(std::min<LONGLONG>(left, size));
    // Only S_OK counts as success. Any other result becomes an I/O error, and the position stays
    // where it was.
    if (self->m_reader->SyncRead(self->m_position, n, buffer) != S_OK) return AVERROR(EIO);
    self->m_position += n;
    return n;
}

int64_t LavfParser::seek(void* opaque, int64_t offset, int whence) noexcept
{
    auto* self = static_cast<LavfParser*>(opaque);
    LONGLONG total = 0, available = 0;
    if (FAILED(self->m_reader->Length(&total, &available))) return -1;
    // The force flag is ignored, and AVSEEK_SIZE reports the length without moving.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return total;
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->m_position; break;
    case SEEK_END: offset += total; break;
    default: return -1;
    }
    // An offset before the start or past the end fails with -1 and leaves m_position unchanged;
    // seeking exactly to the end is allowed.
    if (offset < 0 || offset > total) return -1;
    self->m_position = offset;
    return offset;
}

bool LavfParser::accepted(std::string_view detected) const
{
    // Names such as "mov,mp4,m4a,3gp,3g2,mj2" list every name of one demuxer.
    while (!detected.empty()) {
        // Each comma-separated name is compared whole. For "mov,mp4,m4a" and an accepted list
        // holding "mp4", "mov" fails and "mp4" then matches.
        const std::size_t comma = detected.find(',');
        const std::string_view name = detected.substr(0, comma);
        for (std::string_view wanted : m_formats)
            if (name == wanted) return true;
        if (comma == std::string_view::npos) break;
        detected.remove_prefix(comma + 1);
    }
    return false;
}

HRESULT LavfParser::Open(IAsyncReader* reader)
{
    // Reopening starts from nothing. The early returns below leave any allocated context for the
    // next close or for the destructor.
    close();
    if (reader == nullptr) return E_POINTER;
    m_reader = reader;
    m_position = 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    m_io = avio_alloc_context(buffer, io_buffer_size, 0, this, &LavfParser::read, nullptr, &LavfParser::seek);
    if (m_io == nullptr) {
        av_free(buffer);
        return E_OUTOFMEMORY;
    }
    const AVInputFormat* format = nullptr;
    // Probing reads through the callbacks, and a format outside m_formats is refused before
    // anything is opened.
    if (av_probe_input_buffer2(m_io, &format, "", nullptr, 0, 0) < 0 || format == nullptr || !accepted(format->name))
        return E_FAIL;
    m_file = avformat_alloc_context();
    if (m_file == nullptr) return E_OUTOFMEMORY;
    m_file->pb = m_io;
    if (avformat_open_input(&m_file, "", format, nullptr) < 0) return E_FAIL;   // frees the context on failure
    if (avformat_find_stream_info(m_file, nullptr) < 0) return E_FAIL;
    // File times are in microseconds, so multiplying by 10 gives 100 ns units: a start of 1400000
    // becomes 14000000.
    m_start_time = m_file->start_time != AV_NOPTS_VALUE ? m_file->start_time * 10 : 0;
    if (m_file->duration > 0) m_rtDuration = m_file->duration * 10;
    bool added = false;
    // add_pin is called first so that every stream gets its turn. With the operands swapped, the
    // streams after the first success would be skipped.
    for (unsigned i = 0; i < m_file->nb_streams; ++i) added = add_pin(i) || added;
    return added ? S_OK : E_FAIL;
}

// The stream's pin, of its compressed type or, decoded, of what its decoder gives.
bool LavfParser::add_pin(unsigned index)
{
    CMediaType type;
    if (!stream_media_type(*m_file->streams[index], type)) return false;
    const bool video = *type.Type() == MEDIATYPE_Video;
    if (m_output == StreamOutput::Decoded) {
        // In decoded mode the compressed type only configures the decoder, and the decoded type
        // then replaces it. A failure at any step leaves the stream with no pin and no entry.
        const std::optional<DecoderSetup> setup = decoder_setup(type);
        auto stream = std::make_unique<DecodedStream>();
        if (!setup || !stream->decoder.open(*setup)) return false;
        stream->setup = *setup;
        if (video) {
            stream->picture = std::make_unique<PictureConverter>(PictureFormat::YV12, setup->width, setup->height);
            if (!picture_type(PictureFormat::YV12, *setup, type)) return false;
        } else {
            const AVCodecContext* c = stream->decoder.context();
            stream->rate = c->sample_rate > 0 ? c->sample_rate : setup->sample_rate;
            stream->channels = std::clamp(c->ch_layout.nb_channels > 0 ? c->ch_layout.nb_channels : setup->channels, 1, 8);
            stream->sound = std::make_unique<SoundConverter>(stream->rate, stream->channels);
            // A zero rate is refused here, which keeps the divisions by stream.rate in
            // deliver_frame away from zero.
            if (stream->rate <= 0 || !sound_type(stream->rate, stream->channels, type)) return false;
        }
        // The map is keyed by stream index, the same number the pin and each packet's TrackNumber
        // use.
        m_decoded[index] = std::move(stream);
    }
    HRESULT pin_result = S_OK;
    std::vector<CMediaType> types{type};
    m_pFilter->AddOutputPin(index, std::make_unique<CBaseSplitterOutputPin>(std::move(types), video ? u"Video" : u"Audio",
                                                                          m_pFilter, m_pFilter->FilterLock(), &pin_result));
    return true;
}

HRESULT LavfParser::deliver_decoded(const AVPacket& packet, std::optional<REFERENCE_TIME> start)
{
    const auto found = m_decoded.find(static_cast<unsigned>(packet.stream_index));
    // Packets of streams that have no decoder, such as streams without a pin, are passed over as a
    // success.
    if (found == m_decoded.end()) return S_OK;
    HRESULT hr = S_OK;
    found->second->decoder.decode(packet.data, static_cast<std::size_t>(packet.size), start,
                                  [&](const AVFrame& frame, std::optional<REFERENCE_TIME> at) {
                                      // After the first failed delivery the decoder still takes
                                      // the packet, but later frames are not sent, and the first
                                      // error is returned.
                                      if (SUCCEEDED(hr)) hr = deliver_frame(found->first, *found->second, frame, at);
                                  });
    return hr;
}

HRESULT LavfParser::drain_decoded()
{
    HRESULT hr = S_OK;
    for (auto& [index, stream] : m_decoded)
        stream->decoder.drain([&, index = index, s = stream.get()](const AVFrame& frame, std::optional<REFERENCE_TIME> at) {
            if (SUCCEEDED(hr)) hr = deliver_frame(index, *s, frame, at);
        });
    return hr;
}

// A picture goes out whole; sound in pieces of at most a second, each with its own time.
HRESULT LavfParser::deliver_frame(unsigned index, DecodedStream& stream, const AVFrame& frame,
                                  std::optional<REFERENCE_TIME> start)
{
    const auto send = [&](std::vector<BYTE> bytes, REFERENCE_TIME begin, REFERENCE_TIME end) {
        auto p = std::make_unique<Packet>();
        p->TrackNumber = index;
        // Every decoded packet is marked as a sync point.
        p->bSyncPoint = true;
        p->rtStart = begin;
        p->rtStop = end;
        p->data = std::move(bytes);
        return m_pFilter->DeliverPacket(std::move(p));
    };
    // A frame without a time starts where the previous frame of the same stream stopped.
    REFERENCE_TIME at = start.value_or(stream.next_time);
    if (stream.picture) {
        REFERENCE_TIME duration = frame.pkt_duration > 0 ? frame.pkt_duration : stream.setup.frame_time;
        if (duration <= 0) duration = default_frame_time;
        std::vector<BYTE> image(stream.picture->image_size());
        // A picture that fails to convert is dropped without advancing the stream's time.
        if (!stream.picture->convert(frame, image.data())) return S_OK;
        stream.next_time = at + duration;
        return send(std::move(image), at, stream.next_time);
    }
    const std::vector<BYTE> sound = stream.sound->convert(frame);
    const std::size_t frame_bytes = static_cast<std::size_t>(stream.channels) * 2;
    HRESULT hr = S_OK;
    for (std::size_t done = 0; done < sound.size() && SUCCEEDED(hr);) {
        // Pieces hold only whole sample frames. For stereo, 192000 / 4 * 4 gives 192000 bytes, or
        // 48000 frames, which at 48000 Hz puts the stop 10000000 later.
        const std::size_t piece = std::min(sound.size() - done, sound_piece_bytes / frame_bytes * frame_bytes);
        const REFERENCE_TIME stop = at + static_cast<REFERENCE_TIME>(piece / frame_bytes) * 10000000 / stream.rate;
        hr = send(std::vector<BYTE>(sound.begin() + std::ptrdiff_t(done), sound.begin() + std::ptrdiff_t(done + piece)),
                  at, stop);
        at = stop;
        done += piece;
    }
    stream.next_time = at;
    return hr;
}

bool LavfParser::DemuxSeek(REFERENCE_TIME start)
{
    if (m_file == nullptr) return false;
    // For example, a request for 5 s (50000000) with a start time of 14000000 seeks to 6400000.
    // Stream index -1 makes av_seek_frame read the target in microseconds.
    const int64_t target = (start + m_start_time) / 10;   // microseconds, the file's own times
    for (auto& [index, stream] : m_decoded) {
        // The decoders are flushed so no frames from before the seek come out after it, and
        // untimed frames restart at 0.
        stream->decoder.flush();
        stream->next_time = 0;
    }
    // A backward seek lands on a key frame at or before the target.
    return av_seek_frame(m_file, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
}

int LavfParser::DemuxLoop()
{
    if (m_file == nullptr) return 1;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) return 1;
    HRESULT hr = S_OK;
    bool ended = false;
    // The loop ends on end of file, on a failed delivery or on a request from the filter, and it
    // returns 1 in every case.
    while (SUCCEEDED(hr) && !m_pFilter->CheckRequest()) {
        if (av_read_frame(m_file, packet) < 0) {
            ended = true;
            break;
        }
        const AVStream* stream = m_file->streams[packet->stream_index];
        // The presentation time is preferred, and the decoding time is used when it is missing.
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (m_output == StreamOutput::Decoded) {
            std::optional<REFERENCE_TIME> start;
            if (time != AV_NOPTS_VALUE) start = av_rescale_q(time, stream->time_base, media_time_base) - m_start_time;
            hr = deliver_decoded(*packet, start);
        } else if (m_pFilter->GetOutputPin(static_cast<DWORD>(packet->stream_index)) != nullptr) {
            // This branch is reached only in compressed mode and only for streams that got a pin.
            auto p = std::make_unique<Packet>();
            p->TrackNumber = static_cast<DWORD>(packet->stream_index);
            // Only key-frame packets are marked as sync points.
            p->bSyncPoint = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (time != AV_NOPTS_VALUE) {
                p->rtStart = av_rescale_q(time, stream->time_base, media_time_base) - m_start_time;
                // A packet with no duration gets a stop equal to its start.
                p->rtStop = p->rtStart + av_rescale_q(packet->duration, stream->time_base, media_time_base);
            }
            p->data.assign(packet->data, packet->data + packet->size);
            hr = m_pFilter->DeliverPacket(std::move(p));
        }
        // The packet is emptied on each pass so that one allocation serves the whole loop.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Only a real end of file drains the decoders; a stop request or a failed delivery leaves
    // their held frames where they are.
    if (ended && SUCCEEDED(hr)) drain_decoded();   // what the decoders still hold ends the streams
    return 1;
}

}
