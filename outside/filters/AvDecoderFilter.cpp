/*
 * Wraps a libavcodec decoder as a filter with one input and one output, for either video or audio
 * as chosen at construction. Connection runs in order: check_input tests a type, input_connected
 * opens the decoder and fixes the audio rate and channels, output_type offers types, and
 * output_chosen builds the picture or sound converter. After that, receive feeds each sample's
 * bytes to the decoder, and each decoded frame passes through take_frame to the converter and out
 * in timed buffers. drain delivers what is still held at the end of a stream, and flush discards
 * it. m_stream_lock guards the decoder, converter and timing state, and m_next_time carries the
 * last stop time forward for frames that come without a time.
 */
#include "AvDecoderFilter.h"

#include "DecodedTypes.h"
#include "PictureConverter.h"
#include "SoundConverter.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/MediaFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>

namespace filters {

namespace {

constexpr LONG sound_buffer_bytes = 192000;   // a second of 48 kHz stereo
constexpr REFERENCE_TIME default_frame_time = 400000;   // 25 frames a second, when nothing says otherwise

}

AvDecoderFilter::AvDecoderFilter(const WCHAR* name, const CLSID& clsid, StreamKind kind)
    : StreamFilter(name, clsid, u"Input", kind == StreamKind::Video ? u"Video Output" : u"Audio Output"), m_kind(kind)
{
}

AvDecoderFilter::~AvDecoderFilter() = default;

// The major type is checked before any decoder setup is built, so a video type offered to the
// audio filter is turned away without parsing its format.
HRESULT AvDecoderFilter::check_input(const CMediaType& type) const
{
    const GUID& major = m_kind == StreamKind::Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    if (*type.Type() != major) return VFW_E_TYPE_NOT_ACCEPTED;
    return decoder_setup(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AvDecoderFilter::input_connected(const CMediaType& type)
{
    const std::optional<DecoderSetup> setup = decoder_setup(type);
    std::scoped_lock hold(m_stream_lock);
    // The setup is built outside the lock. A failed open leaves m_setup and the audio fields from
    // an earlier connection unchanged.
    if (!setup || !m_decoder.open(*setup)) return VFW_E_TYPE_NOT_ACCEPTED;
    m_setup = *setup;
    if (m_kind == StreamKind::Audio) {
        const AVCodecContext* c = m_decoder.context();
        // Values from the opened codec win over those read from the media type. Channels are then
        // held to 1..8: a context reporting 0 channels with a type saying 2 gives 2, and one
        // reporting 12 gives 8.
        m_out_rate = c->sample_rate > 0 ? c->sample_rate : m_setup.sample_rate;
        const int channels = c->ch_layout.nb_channels > 0 ? c->ch_layout.nb_channels : m_setup.channels;
        m_out_channels = std::clamp(channels, 1, 8);
    }
    return S_OK;
}

HRESULT AvDecoderFilter::output_type(int position, CMediaType* type) const
{
    std::scoped_lock hold(m_stream_lock);
    // Until an input connection succeeds there is nothing to offer.
    if (!m_decoder.is_open()) return VFW_S_NO_MORE_ITEMS;
    if (m_kind == StreamKind::Audio) {
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return sound_type(m_out_rate, m_out_channels, *type) ? S_OK : E_OUTOFMEMORY;
    }
    // Video offers two types, YV12 at position 0 and RGB32 at position 1; audio offers only its
    // PCM type.
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    const PictureFormat format = position == 0 ? PictureFormat::YV12 : PictureFormat::RGB32;
    return picture_type(format, m_setup, *type) ? S_OK : E_OUTOFMEMORY;
}

void AvDecoderFilter::output_chosen(const CMediaType& type)
{
    std::scoped_lock hold(m_stream_lock);
    if (m_kind == StreamKind::Audio) {
        m_sound = std::make_unique<SoundConverter>(m_out_rate, m_out_channels);
        return;
    }
    // Any subtype other than YV12 builds an RGB32 converter, which matches the two types
    // output_type offers.
    const PictureFormat format = *type.Subtype() == MEDIASUBTYPE_YV12 ? PictureFormat::YV12 : PictureFormat::RGB32;
    m_picture = std::make_unique<PictureConverter>(format, m_setup.width, m_setup.height);
}

LONG AvDecoderFilter::output_buffer_size() const
{
    std::scoped_lock hold(m_stream_lock);
    // Until output_chosen has built the picture converter, video also asks for the sound buffer
    // size.
    if (m_kind == StreamKind::Audio || !m_picture) return sound_buffer_bytes;
    return static_cast<LONG>(m_picture->image_size());
}

void AvDecoderFilter::receive(IMediaSample* sample)
{
    BYTE* data = nullptr;
    // A sample whose pointer cannot be read is dropped. A negative length is passed as 0, and only
    // the start time is used, left absent when GetTime fails.
    if (FAILED(sample->GetPointer(&data))) return;
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    const std::optional<REFERENCE_TIME> time =
        SUCCEEDED(sample->GetTime(&start, &stop)) ? std::optional<REFERENCE_TIME>(start) : std::nullopt;
    // The sample is read before the lock is taken; decoding and every delivery it causes run under
    // the lock.
    std::scoped_lock hold(m_stream_lock);
    m_decoder.decode(data, length > 0 ? static_cast<std::size_t>(length) : 0, time,
                     [this](const AVFrame& frame, std::optional<REFERENCE_TIME> at) { take_frame(frame, at); });
}

void AvDecoderFilter::take_frame(const AVFrame& frame, std::optional<REFERENCE_TIME> start)
{
    // Audio frames that arrive before output_chosen has made a converter are dropped.
    if (m_kind == StreamKind::Video) deliver_picture(frame, start);
    else if (m_sound) deliver_sound(m_sound->convert(frame), start);
}

void AvDecoderFilter::drain()
{
    std::scoped_lock hold(m_stream_lock);
    // Frames the decoder still holds go out first, then whatever the sound converter holds,
    // untimed so it follows the last stop; m_next_time then restarts at 0.
    m_decoder.drain([this](const AVFrame& frame, std::optional<REFERENCE_TIME> at) { take_frame(frame, at); });
    if (m_sound) deliver_sound(m_sound->drain(), std::nullopt);
    m_next_time = 0;
}

void AvDecoderFilter::flush()
{
    std::scoped_lock hold(m_stream_lock);
    // Unlike drain, nothing held is delivered: the decoder's frames are discarded and timing
    // restarts at 0.
    m_decoder.flush();
    m_next_time = 0;
}

void AvDecoderFilter::deliver_picture(const AVFrame& frame, std::optional<REFERENCE_TIME> start)
{
    if (!m_picture) return;
    // Duration comes from the packet, else from the stream's frame time, else from 25 frames a
    // second. A frame without a start begins at the previous frame's stop.
    REFERENCE_TIME duration = frame.pkt_duration > 0 ? frame.pkt_duration : m_setup.frame_time;
    if (duration <= 0) duration = default_frame_time;
    const REFERENCE_TIME begin = start.value_or(m_next_time);
    m_next_time = begin + duration;
    deliver(m_picture->image_size(), begin, m_next_time, true, [&](BYTE* out) { return m_picture->convert(frame, out); });
}

void AvDecoderFilter::deliver_sound(const std::vector<BYTE>& bytes, std::optional<REFERENCE_TIME> start)
{
    if (bytes.empty() || m_out_rate <= 0) return;
    // Each sample frame takes two bytes per channel.
    const std::size_t frame_bytes = static_cast<std::size_t>(m_out_channels) * 2;
    REFERENCE_TIME at = start.value_or(m_next_time);
    // Sound larger than one buffer goes out in pieces, each with its own time.
    for (std::size_t done = 0; done < bytes.size();) {
        // A piece holds only whole sample frames: with 7 channels, frame_bytes is 14, and 192000 /
        // 14 * 14 gives 191996.
        const std::size_t piece = std::min(bytes.size() - done, sound_buffer_bytes / frame_bytes * frame_bytes);
        // The stop adds the piece's frame count at the output rate in 100 ns units: 48000 frames
        // at 44100 Hz add 10884353.
        const REFERENCE_TIME stop = at + static_cast<REFERENCE_TIME>(piece / frame_bytes) * 10000000 / m_out_rate;
        const BYTE* from = bytes.data() + done;
        // A failed delivery ends the loop, and m_next_time keeps the stop of the last piece sent.
        if (!deliver(piece, at, stop, true, [&](BYTE* out) { return std::memcpy(out, from, piece) != nullptr; })) break;
        at = stop;
        done += piece;
    }
    m_next_time = at;
}

}
