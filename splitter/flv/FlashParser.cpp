/*
 * Demultiplexes FLV files for a splitter filter. Open checks the file header, then walks up to 100
 * tags to read metadata and give each audio and video stream a media type and an output pin.
 * DemuxLoop then turns each media tag into a timed packet. Sync finds a plausible tag boundary by
 * checking a candidate's size against the size field that follows the tag; it is used after
 * damaged data, for seeking and for the duration. Calls share m_file, m_data_start, m_rtDuration,
 * m_nDataRate and m_configs, the last media type per stream. A file still being written is waited
 * on and its tag reread rather than treated as ended.
 */
#include "splitter/flv/FlashParser.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Time.h"
#include "platform/dshow/MediaFormats.h"
#include "splitter/base/BaseSplitterFilter.h"
#include "splitter/formats/AvcPictureSize.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Tag type codes from a tag header's type byte; the audio and video codes also serve as track
// numbers and as keys of m_configs.
constexpr DWORD audio_tag = 8;
constexpr DWORD video_tag = 9;
constexpr DWORD script_tag = 18;
constexpr DWORD private_tag = 225;
constexpr DWORD header_size = 15;          // previous tag size and the 11-byte tag header
constexpr DWORD unchecked_tag_size = 65536;   // larger tags are checked against their trailing size field
// Open stops looking for streams after this many tags.
constexpr int max_header_tags = 100;
// Bounds one inner scan pass of Sync; the outer loop keeps scanning past it while 11 bytes remain.
constexpr LONGLONG sync_window = 10000;
// Metadata durations of this many seconds or more are ignored.
constexpr double one_year_s = 31536000.0;
// What BitRead returns when the bits cannot be read; reads are checked against it.
constexpr ULONGLONG failed = CBaseSplitterFile::failed_bit_read;
// Codec numbers as they appear in the audio and video header bytes.
constexpr int aac_format = 10;
constexpr int avc_codec = 7;
constexpr ULONGLONG aac_config_packet = 0;   // the packet types that carry a decoder configuration
constexpr BYTE avc_config_packet = 0;
constexpr LONGLONG max_config = 0xFFFF;   // what a wave header's 16-bit extra-size field can announce
// Milliseconds slept by each wait for a growing file.
constexpr DWORD growth_poll_ms = 10;

// Reads 8 bytes as a big-endian IEEE double, the form ReadScriptData finds after its names; p must
// have 8 readable bytes.
double be_double(const BYTE* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return std::bit_cast<double>(v);
}

}

// Filled by ReadTag from the 15 bytes before each tag's data.
struct CFlashParser::Tag {
    DWORD prev_tag_size;
    DWORD type;
    DWORD data_size;
    DWORD time_stamp;   // milliseconds, with the extension byte as its top 8 bits
};

// The four bit fields of a tag's first data byte: a 4-bit format, 2-bit rate code, 1-bit size code
// and 1-bit channel code.
struct CFlashParser::AudioTag {
    int sound_format, sound_rate, sound_size, sound_type;
};

// The two nibbles of a video tag's first data byte; frame type 1 is what this parser treats as a
// key frame.
struct CFlashParser::VideoTag {
    int frame_type, codec_id;
};

CFlashParser::CFlashParser(CBaseSplitterFilter* filter) : CBaseParser(filter) {}

CFlashParser::~CFlashParser() = default;

// Methods that begin with a null check on m_file return early after this.
void CFlashParser::CloseFile() { m_file.reset(); }

bool CFlashParser::SetCacheSize(int size) { return m_file && m_file->SetCacheSize(size); }

LONGLONG CFlashParser::GetAvailableLength() { return m_file ? m_file->GetLength() : 0; }

// Reads the previous tag size and the 11-byte tag header as one block, and fails without reading
// when fewer than 15 bytes remain, so callers can loop on it.
bool CFlashParser::ReadTag(Tag& t)
{
    BYTE h[header_size];
    if (m_file->GetRemaining() < header_size || m_file->ByteRead(h, header_size) != S_OK) return false;
    t.prev_tag_size = DWORD{h[0]} << 24 | DWORD{h[1]} << 16 | DWORD{h[2]} << 8 | h[3];
    t.type = h[4];
    // The 24-bit size limits data to 0xFFFFFF bytes; the time stamp is then rebuilt so that bytes
    // h[8..11] = 01 02 03 04 give 0x04010203 ms.
    t.data_size = DWORD{h[5]} << 16 | DWORD{h[6]} << 8 | h[7];
    // The extension byte carries the time beyond 4.66 hours.
    t.time_stamp = DWORD{h[11]} << 24 | DWORD{h[8]} << 16 | DWORD{h[9]} << 8 | h[10];
    return true;
}

// Example: byte 0xAF gives format 10, rate code 3, size code 1 and channel code 1.
bool CFlashParser::ReadTag(AudioTag& at)
{
    ULONGLONG b = m_file->BitRead(8);
    if (b == failed) return false;
    at.sound_format = static_cast<int>(b >> 4);
    at.sound_rate = static_cast<int>(b >> 2 & 3);
    at.sound_size = static_cast<int>(b >> 1 & 1);
    at.sound_type = static_cast<int>(b & 1);
    return true;
}

// Example: byte 0x17 gives frame type 1 and codec 7, a key frame of avc_codec.
bool CFlashParser::ReadTag(VideoTag& vt)
{
    ULONGLONG b = m_file->BitRead(8);
    if (b == failed) return false;
    vt.frame_type = static_cast<int>(b >> 4);
    vt.codec_id = static_cast<int>(b & 0xF);
    return true;
}

// A tag is taken as real when the 32-bit field right after its data equals size + 11 (data plus
// header): size 100 expects 111. A tag ending exactly at the available end passes since nothing
// follows it yet; one whose field is not yet available fails.
bool CFlashParser::TagEndsWhereItSays(LONGLONG data_start, DWORD size)
{
    const LONGLONG end = data_start + size;
    const LONGLONG available = m_file->GetAvailable();
    if (end == available) return true;
    if (end + 4 > available) return false;
    // The caller's read position is restored whatever the outcome.
    const LONGLONG back = m_file->GetPos();
    m_file->Seek(end);
    const bool matches = m_file->BitRead(32) == size + 11;
    m_file->Seek(back);
    return matches;
}

// Moves position to the first tag at or after it whose type byte is audio or video, whose size is
// nonzero, whose stream id is 0 and whose size TagEndsWhereItSays confirms.
bool CFlashParser::Sync(LONGLONG& position)
{
    m_file->Seek(position);
    while (m_file->GetRemaining() >= 11) {
        // The +1 lets the inner loop look at every remaining byte when fewer than sync_window
        // remain.
        const LONGLONG limit = std::min(m_file->GetRemaining(), sync_window) + 1;
        ULONGLONG b = 0;
        LONGLONG scanned = 0;
        do {
            b = m_file->BitRead(8);
            if (b == failed) return false;
        } while (b != audio_tag && b != video_tag && ++scanned < limit);
        // No type byte in this pass: scanning goes on from where it stopped.
        if (b != audio_tag && b != video_tag) continue;
        const LONGLONG p = m_file->GetPos();
        const ULONGLONG size = m_file->BitRead(24);
        // A rejected candidate resumes the scan at the byte after its type byte, so candidates
        // overlapping it are still found.
        if (size == failed || size == 0) {
            m_file->Seek(p);
            continue;
        }
        m_file->BitRead(24);   // time stamp
        m_file->BitRead(8);    // time stamp extension
        // The stream id is always 0. A candidate inside a payload seldom has
        // it, and is dropped here before its size sends the check below to
        // a far byte: on a stream still arriving that read waits for the
        // download and moves it away from the seek that scans here.
        if (m_file->BitRead(24) != 0) {
            m_file->Seek(p);
            continue;
        }
        if (TagEndsWhereItSays(m_file->GetPos(), static_cast<DWORD>(size))) {
            // p is just past the type byte, so p - 5 is the start of the 4-byte previous tag size
            // that ReadTag reads first.
            position = p - 5;
            m_file->Seek(position);
            return true;
        }
        m_file->Seek(p);
    }
    // Fewer than 11 bytes remain; the position is left where the scan stopped.
    return false;
}

bool CFlashParser::SyncToPosition(LONGLONG offset)
{
    if (!m_file) return false;
    if (Sync(offset)) return true;
    // A failed sync leaves the file at the first tag instead.
    m_file->Seek(m_data_start);
    return false;
}

// Called right after the audio header byte; left excludes that byte and the packet type byte, so a
// data size of 4 gives a 2-byte configuration.
std::vector<BYTE> CFlashParser::ReadAacConfig(const Tag& t)
{
    // After the audio header byte: the packet type (0: the decoder configuration) and the configuration.
    const LONGLONG left = static_cast<LONGLONG>(t.data_size) - 2;
    // The packet type is read only when the size checks pass; any failure yields an empty
    // configuration and a type without extra bytes.
    if (left <= 0 || left > max_config || left > m_file->GetRemaining() || m_file->BitRead(8) != aac_config_packet)
        return {};
    std::vector<BYTE> config(static_cast<std::size_t>(left));
    if (m_file->ByteRead(config.data(), left) != S_OK) return {};
    return config;
}

// Builds a wave format from the header byte: 0xAF gives 44100 Hz, 16 bits and 2 channels, followed
// by any AAC configuration.
bool CFlashParser::AudioType(const AudioTag& at, const Tag& t, CMediaType& type)
{
    // The AudioSpecificConfig follows the wave header, where AAC decoders look for it.
    const std::vector<BYTE> config = at.sound_format == aac_format ? ReadAacConfig(t) : std::vector<BYTE>{};
    type = CMediaType(MEDIATYPE_Audio);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX) + config.size())));
    if (!wfe) return false;
    wfe->cbSize = static_cast<WORD>(config.size());
    if (!config.empty()) std::memcpy(wfe + 1, config.data(), config.size());
    // Rate codes 0 to 3 give 5512, 11025, 22050 and 44100 Hz.
    wfe->nSamplesPerSec = static_cast<DWORD>((1 << at.sound_rate) * 44100 / 8);
    // Size code 0 gives 8 bits and code 1 gives 16.
    wfe->wBitsPerSample = static_cast<WORD>(at.sound_size * 8 + 8);
    wfe->nChannels = static_cast<WORD>(at.sound_type + 1);
    GUID subtype;
    switch (at.sound_format) {
    case 0:
        wfe->wFormatTag = WAVE_FORMAT_PCM;
        subtype = MEDIASUBTYPE_PCM;
        break;
    case 2:
    // The MPEG layer 3 subtype is set first; a frame header read from the data then replaces the
    // whole type when it yields a valid one. Either way this returns true.
    case 14: {
        wfe->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        subtype = plat::fourcc_guid(WAVE_FORMAT_MPEGLAYER3);
        type.SetSubtype(&subtype);
        MpegAudioHeader h{};
        CMediaType exact;
        if (m_file->ReadAudioHeader(h, 4, false, &exact) && exact.IsValid()) type = exact;
        return true;
    }
    case 5:
    case 6:
        subtype = plat::fourcc_guid(MAKEFOURCC('N', 'E', 'L', 'L'));
        break;
    case aac_format:
        wfe->wFormatTag = WAVE_FORMAT_AAC;
        subtype = plat::fourcc_guid(WAVE_FORMAT_AAC);
        break;
    // Other formats get no type, so Open adds no audio pin for them.
    default:
        return false;
    }
    type.SetSubtype(&subtype);
    return true;
}

// The first byte's nibbles are the horizontal and vertical crop; the sizes that follow count
// 16-pixel macroblocks.
bool CFlashParser::Vp6Type(CMediaType& type)
{
    const ULONGLONG adjust = m_file->BitRead(8);
    const ULONGLONG marker = m_file->BitRead(16);
    // A frame whose masked marker bits differ is not taken as this format.
    if (adjust == failed || marker == failed || (marker & 0x80FE) != 70) return false;
    const ULONGLONG rows = m_file->BitRead(8), cols = m_file->BitRead(8);
    const ULONGLONG shown_rows = m_file->BitRead(8), shown_cols = m_file->BitRead(8);
    if (shown_cols == failed) return false;
    // Example: 20 rows and 40 columns give 640x320; adjust 0x48 makes the visible rectangle
    // 636x312.
    const LONG height = static_cast<LONG>(rows * 16), width = static_cast<LONG>(cols * 16);
    const LONG dw = static_cast<LONG>(shown_cols * 16), dh = static_cast<LONG>(shown_rows * 16);
    const RECT visible{0, 0, width - static_cast<LONG>(adjust >> 4), height - static_cast<LONG>(adjust & 0xF)};
    const DWORD fourcc = MAKEFOURCC('F', 'L', 'V', '4');
    const GUID subtype = plat::fourcc_guid(fourcc);
    type.SetSubtype(&subtype);
    BITMAPINFOHEADER* bmi;
    // The extended header is used only when a shown size is given and differs from the coded one;
    // it carries the shown size as the picture aspect ratio.
    if (dw && dh && (dw != width || dh != height)) {
        type.SetFormatType(&FORMAT_VideoInfo2);
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (!vih2) return false;
        vih2->rcSource = vih2->rcTarget = visible;
        vih2->dwPictAspectRatioX = static_cast<DWORD>(dw);
        vih2->dwPictAspectRatioY = static_cast<DWORD>(dh);
        bmi = &vih2->bmiHeader;
    } else {
        type.SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return false;
        vih->rcSource = vih->rcTarget = visible;
        bmi = &vih->bmiHeader;
    }
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = width;
    bmi->biHeight = height;
    bmi->biCompression = fourcc;
    return true;
}

// rec holds the tag data after the video header byte: the packet type, 3 bytes of composition
// time, then the decoder configuration record from index 4.
bool CFlashParser::AvcType(const Tag& t, CMediaType& type)
{
    // The decoder configuration is read whole and every length in it checked against the tag.
    const LONGLONG left = static_cast<LONGLONG>(t.data_size) - 1;
    if (left < 4 + 6 || left > m_file->GetRemaining()) return false;
    std::vector<BYTE> rec(static_cast<std::size_t>(left));
    if (m_file->ByteRead(rec.data(), left) != S_OK) return false;
    if (rec[0] != avc_config_packet) return false;
    std::size_t at = 4;   // packet type and composition time
    if (rec.size() < at + 6) return false;
    const BYTE profile = rec[at + 1], level = rec[at + 3];
    // The top six bits of one byte and the top three of the next must all be set, otherwise the
    // record is refused.
    if ((rec[at + 4] >> 2) != 63 || (rec[at + 5] >> 5) != 7) return false;
    // The low two bits give the NAL length size minus one, so 3 means 4-byte lengths.
    const DWORD length_size = (rec[at + 4] & 3) + 1u;
    std::vector<BYTE> sps, pps;   // each kept with its 2 length bytes
    // Each set is read with its 2-byte big-endian length and bounds-checked; assign keeps only the
    // last set of each kind.
    auto read_sets = [&](std::size_t count, std::vector<BYTE>& last) {
        for (std::size_t i = 0; i < count; ++i) {
            if (at + 2 > rec.size()) return false;
            const std::size_t n = std::size_t{rec[at]} << 8 | rec[at + 1];
            if (at + 2 + n > rec.size()) return false;
            last.assign(rec.begin() + static_cast<std::ptrdiff_t>(at), rec.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
            at += 2 + n;
        }
        return true;
    };
    at += 6;
    // The low 5 bits of the byte before hold the sequence set count; at must then still index the
    // picture set count.
    if (!read_sets(rec[at - 1] & 0x1F, sps) || at >= rec.size()) return false;
    const std::size_t pps_count = rec[at++];
    // At least 3 bytes means a sequence set of one or more bytes after its length.
    if (!read_sets(pps_count, pps) || sps.size() < 3) return false;

    int width = 320, height = 240;   // only when the sequence set cannot be read
    // subspan(2) skips the length bytes; a set that cannot be parsed leaves 320x240.
    if (auto size = ReadAvcPictureSize(std::span<const BYTE>(sps).subspan(2))) {
        width = size->width;
        height = size->height;
    }
    // Length prefixes are included: a 25-byte sequence set and 4-byte picture set make 33 header
    // bytes.
    const std::size_t header = sps.size() + pps.size();
    type = CMediaType(MEDIATYPE_Video);
    const DWORD fourcc = MAKEFOURCC('A', 'V', 'C', '1');
    const GUID subtype = plat::fourcc_guid(fourcc);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_MPEG2Video);
    auto* mvih = reinterpret_cast<MPEG2VIDEOINFO*>(type.AllocFormatBuffer(static_cast<ULONG>(mpeg2_video_info_size(header))));
    if (!mvih) return false;
    mvih->hdr.dwPictAspectRatioX = static_cast<DWORD>(width);
    mvih->hdr.dwPictAspectRatioY = static_cast<DWORD>(height);
    mvih->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    mvih->hdr.bmiHeader.biWidth = width;
    mvih->hdr.bmiHeader.biHeight = height;
    mvih->hdr.bmiHeader.biCompression = fourcc;
    mvih->dwProfile = profile;
    mvih->dwLevel = level;
    // dwFlags carries the NAL length size, 1 to 4.
    mvih->dwFlags = length_size;
    mvih->cbSequenceHeader = static_cast<DWORD>(header);
    auto* seq = reinterpret_cast<BYTE*>(mvih->dwSequenceHeader);
    std::memcpy(seq, sps.data(), sps.size());
    if (!pps.empty()) std::memcpy(seq + sps.size(), pps.data(), pps.size());   // a record may hold no picture set
    return true;
}

bool CFlashParser::VideoType(const VideoTag& vt, const Tag& t, CMediaType& type)
{
    type = CMediaType(MEDIATYPE_Video);
    switch (vt.codec_id) {
    case 2: {
        // The 17-bit start code must be 1; the 13 bits after it are skipped before the 3-bit size
        // code.
        if (m_file->BitRead(17) != 1) return false;
        m_file->BitRead(13);
        const ULONGLONG code = m_file->BitRead(3);
        LONG width = 0, height = 0;
        // The picture sizes of the Sorenson header's size codes.
        constexpr LONG sizes[7][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
        // Codes 0 and 1 read explicit 8- or 16-bit dimensions; codes 2 to 6 use the table, and
        // code 7 or a zero entry is refused.
        if (code == 0 || code == 1) {
            const int bits = code == 0 ? 8 : 16;
            width = static_cast<LONG>(m_file->BitRead(bits));
            height = static_cast<LONG>(m_file->BitRead(bits));
            if (static_cast<ULONGLONG>(height) == failed) return false;
        } else if (code < 7) {
            width = sizes[code][0];
            height = sizes[code][1];
        }
        if (!width || !height) return false;
        const DWORD fourcc = MAKEFOURCC('F', 'L', 'V', '1');
        const GUID subtype = plat::fourcc_guid(fourcc);
        type.SetSubtype(&subtype);
        type.SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih) return false;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biCompression = fourcc;
        return true;
    }
    // Codec 5 has 24 extra bits before the header codec 4 starts with.
    case 5:
        m_file->BitRead(24);
        [[fallthrough]];
    case 4:
        return Vp6Type(type);
    case 7:
        return AvcType(t, type);
    default:
        return false;
    }
}

// Consumes the whole tag and searches its raw bytes for the two names, rather than parsing the
// script structure.
void CFlashParser::ReadScriptData(const Tag& t)
{
    if (t.data_size > m_file->GetRemaining()) return;
    std::vector<BYTE> data(t.data_size);
    if (m_file->ByteRead(data.data(), t.data_size) != S_OK) return;
    for (std::size_t i = 0; i + 8 <= data.size(); ++i) {
        if (std::memcmp(&data[i], "duration", 8) == 0 && i + 17 <= data.size()) {
            // One type byte separates the 8-byte name from its double: 60.5 s becomes 605,000,000
            // units of 100 ns.
            const double seconds = be_double(&data[i + 9]);
            if (seconds >= 0 && seconds < one_year_s) m_rtDuration = static_cast<REFERENCE_TIME>(seconds * 10000000);
        } else if (std::memcmp(&data[i], "videodat", 8) == 0 && i + 22 <= data.size()) {
            // The double is taken 14 bytes after the match; only rates in [0, 100000) are kept.
            const double rate = be_double(&data[i + 14]);
            if (rate >= 0 && rate < 100000) m_nDataRate = static_cast<int>(rate + 22);
        }
    }
}

HRESULT CFlashParser::Open(IAsyncReader* reader) try
{
    if (!reader) return E_POINTER;
    m_file.reset();
    HRESULT hr = S_OK;
    m_file = CBaseSplitterFileEx::Create(reader, hr, RandomAccess::NotRequired, Streaming::No);
    if (!m_file) return hr;
    constexpr ULONGLONG signature = 0x464C56;   // "FLV"
    // The 24-bit signature must be followed by version byte 1.
    if (m_file->BitRead(24) != signature || m_file->BitRead(8) != 1) return E_FAIL;
    m_file->BitRead(5);
    m_file->BitRead(1);   // the presence bits are not trusted: both streams are looked for
    m_file->BitRead(1);
    m_file->BitRead(1);
    // The 32-bit header size locates the first previous-tag-size field, where all tag walking
    // starts.
    const ULONGLONG offset = m_file->BitRead(32);
    if (offset == failed) return E_FAIL;
    m_data_start = static_cast<DWORD>(offset);
    m_file->Seek(m_data_start);

    // Each stream is typed from its first tag only; its want flag is cleared beforehand, so a
    // failed first tag means no pin for that stream.
    bool want_audio = true, want_video = true, added = false;
    Tag t{};
    for (int i = 0; i < max_header_tags && (want_audio || want_video) && ReadTag(t); ++i) {
        // next is taken before any data is read, so the seek at the loop's end undoes every
        // branch's partial read.
        const LONGLONG next = m_file->GetPos() + t.data_size;
        CMediaType type;
        bool typed = false;
        const WCHAR* name = nullptr;
        if (t.type == audio_tag && want_audio) {
            want_audio = false;
            name = u"Audio";
            AudioTag at{};
            typed = ReadTag(at) && AudioType(at, t, type);
        } else if (t.type == video_tag && want_video) {
            want_video = false;
            name = u"Video";
            VideoTag vt{};
            // A video stream is typed only when its first tag is a key frame.
            typed = ReadTag(vt) && vt.frame_type == 1 && VideoType(vt, t, type);
        } else if (t.type == script_tag) {
            ReadScriptData(t);
        } else if (t.type == private_tag && t.data_size >= 12) {
            const ULONGLONG rate = m_file->BitRead(32), seconds = m_file->BitRead(32);
            if (seconds != failed) {
                m_nDataRate = static_cast<int>(rate);
                m_rtDuration = static_cast<REFERENCE_TIME>(seconds) * 10000000;
            }
        }
        if (typed) {
            // Kept so UpdateConfig can tell when a later configuration differs; the pin's track
            // number is the tag type.
            m_configs[t.type] = type;
            HRESULT pin_result = S_OK;
            std::vector<CMediaType> types{type};
            m_pFilter->AddOutputPin(t.type, std::make_unique<CBaseSplitterOutputPin>(
                                                   std::move(types), name, m_pFilter, m_pFilter->FilterLock(), &pin_result));
            added = true;
        }
        m_file->Seek(next);
    }
    // E_FAIL when no stream got a type.
    return added ? S_OK : E_FAIL;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

REFERENCE_TIME CFlashParser::GetDuration()
{
    // A zero duration counts as unknown, so the scan below repeats on each call until it finds
    // one.
    if (m_rtDuration != 0 || !m_file) return m_rtDuration;
    // Without metadata the duration is the last time stamp in the last 64 KiB.
    LONGLONG start = std::max<LONGLONG>(m_file->GetAvailable() - 65536, m_data_start);
    if (!Sync(start)) return m_rtDuration;
    int waits = 0;
    Tag t{};
    while (ReadTag(t)) {
        const LONGLONG next = m_file->GetPos() + t.data_size;
        // On a growing file a size of 0 or 0xFFFFFF waits 1 ms, at most 100 times over the whole
        // scan.
        if ((t.data_size == 0 || t.data_size == 0xFFFFFF) && waits < 100 && !m_file->IsComplete()) {
            ++waits;
            Sleep(1);
        }
        if (t.type == audio_tag || t.type == video_tag) {
            VideoTag vt{};
            // A time of 90,500 ms becomes 905,000,000 units of 100 ns; the largest time found is
            // kept.
            if (ReadTag(vt)) m_rtDuration = std::max(m_rtDuration, REFERENCE_TIME{t.time_stamp} * 10000);
        }
        m_file->Seek(next);
    }
    return m_rtDuration;
}

// Walks backward tag by tag from the current position, found by the forward walk in DemuxSeek, to
// the matching tag at or before start.
void CFlashParser::SeekBackToKeyFrame(REFERENCE_TIME start, LONGLONG estimate)
{
    // The run starts at the last key frame at or before the start; a file
    // without video starts at the last audio tag at or before it.
    const bool video = m_pFilter->GetOutputPin(video_tag) != nullptr;
    const bool audio = m_pFilter->GetOutputPin(audio_tag) != nullptr;
    if (!video && !audio) return m_file->Seek(m_data_start);
    const DWORD wanted_type = video ? video_tag : audio_tag;
    const LONGLONG start_ms = start / 10000;
    // Starting one past the position lets the first tag be read; after that each tag must start
    // before the last, which stops the walk from looping.
    LONGLONG last_tag = m_file->GetPos() + 1;
    Tag t{};
    while (m_file->GetPos() >= m_data_start && m_file->GetPos() < last_tag && ReadTag(t)) {
        // last_tag is the start of the tag just read, its previous-size field.
        last_tag = m_file->GetPos() - header_size;
        const LONGLONG after = m_file->GetPos();
        if (REFERENCE_TIME{t.time_stamp} * 10000 <= start && t.type == wanted_type) {
            bool found = false;
            if (t.type == audio_tag) {
                AudioTag at{};
                found = ReadTag(at);
            } else {
                VideoTag vt{};
                found = ReadTag(vt) && vt.frame_type == 1;
            }
            if (found) return m_file->Seek(last_tag);
        }
        const LONGLONG late_ms = static_cast<LONGLONG>(t.time_stamp) - start_ms;
        // Close tags step back exactly one tag: after 1000 and previous size 211 give 770, the
        // previous tag's size field. With rate 100000 this covers up to 327 ms late.
        if (m_nDataRate <= 0 || late_ms <= 32768LL * 1000 / m_nDataRate) {
            m_file->Seek(after - static_cast<LONGLONG>(t.prev_tag_size) - 19);
        } else {
            // Farther tags move the estimate back by the late seconds times the rate plus 32768,
            // e.g. 5000 ms at 100000 moves it 532,768 bytes, and sync there.
            estimate -= late_ms / 1000 * m_nDataRate + 32768;
            LONGLONG at = std::max<LONGLONG>(estimate, m_data_start);
            // Stops when sync fails or finds nothing before the tag already seen.
            if (!Sync(at) || at >= last_tag) break;
        }
    }
    m_file->Seek(m_data_start);
}

bool CFlashParser::DemuxSeek(REFERENCE_TIME start)
{
    if (!m_file) return false;
    // Streaming files, a start at or before zero and an unknown duration all play from the first
    // tag.
    if (m_file->IsStreaming() || start <= 0 || m_rtDuration <= 0) {
        m_file->Seek(m_data_start);
        return true;
    }
    const LONGLONG data = m_file->GetAvailable() - m_data_start;
    // Bytes per second from whole seconds, e.g. 50,000,000 bytes over 100 s gives 500,000; shorter
    // files keep the earlier rate.
    if (m_rtDuration > 10000000) m_nDataRate = static_cast<int>(data / (m_rtDuration / 10000000));
    // A proportional guess: 25 s of 100 s over 50,000,000 bytes lands 12,500,000 bytes after the
    // first tag.
    LONGLONG estimate = static_cast<LONGLONG>(static_cast<double>(data) *
                                              (static_cast<double>(start) / static_cast<double>(m_rtDuration))) +
                        m_data_start;
    estimate = std::clamp<LONGLONG>(estimate, m_data_start, m_data_start + std::max<LONGLONG>(data, 0));
    LONGLONG at = estimate;
    if (!Sync(at)) {
        m_file->Seek(m_data_start);
        return false;
    }
    Tag t{};
    // Walks forward to the first tag at or after start and leaves the position at its beginning.
    while (ReadTag(t)) {
        if (REFERENCE_TIME{t.time_stamp} * 10000 >= start) {
            m_file->Seek(m_file->GetPos() - header_size);
            break;
        }
        m_file->Seek(m_file->GetPos() + t.data_size);
    }
    SeekBackToKeyFrame(start, estimate);
    return true;
}

// Returns true after a short sleep while the file may still grow; false tells callers the data has
// ended.
bool CFlashParser::WaitForMore()
{
    // A file still being written may stop anywhere, also between two tags.
    if (m_file->IsComplete()) return false;
    Sleep(growth_poll_ms);
    return true;
}

// No result is returned; after a failed scan the position is where scanning stopped, and DemuxLoop
// decides by the remaining length.
void CFlashParser::Resync(LONGLONG from, const char* debug_line)
{
    Sync(from);
    OutputDebugStringA(debug_line);
}

// Classifies a tag by its header byte: Damaged when a nibble is 0xF, Config for AAC or AVC packets
// of type 0, Media for other audio and video, None for other tags or failed reads.
CFlashParser::Header CFlashParser::ReadStreamHeader(const Tag& t, AudioTag& at, VideoTag& vt)
{
    if (t.type == audio_tag) {
        if (!ReadTag(at)) return Header::None;
        if (at.sound_format == 0xF) return Header::Damaged;
        if (at.sound_format == aac_format && m_file->BitRead(8, true) == aac_config_packet) return Header::Config;
        return Header::Media;
    }
    if (t.type == video_tag) {
        if (!ReadTag(vt)) return Header::None;
        if (vt.frame_type == 0xF || vt.codec_id == 0xF) return Header::Damaged;
        if (vt.codec_id == avc_codec && m_file->BitRead(8, true) == avc_config_packet) return Header::Config;
        return Header::Media;
    }
    return Header::None;
}

// Rebuilds the type the way Open did, only for streams that got a pin, and tells the filter only
// when it differs from the last known type.
void CFlashParser::UpdateConfig(const Tag& t, LONGLONG data_start)
{
    // A configuration that changes mid-stream travels with the stream's next packet.
    auto known = m_configs.find(t.type);
    if (known == m_configs.end()) return;
    m_file->Seek(data_start);
    CMediaType type;
    AudioTag at{};
    VideoTag vt{};
    const bool typed = t.type == audio_tag ? ReadTag(at) && AudioType(at, t, type)
                                           : ReadTag(vt) && vt.frame_type == 1 && VideoType(vt, t, type);
    if (!typed || type == known->second) return;
    known->second = type;
    m_pFilter->SetNewMediaType(t.type, type);
}

std::unique_ptr<Packet> CFlashParser::MakePacket(const Tag& t, const AudioTag& at, const VideoTag& vt, TimeLine& times)
{
    auto p = std::make_unique<Packet>();
    p->TrackNumber = t.type;
    if (times.segment) {
        // After a damaged stretch the times go on from the last one delivered.
        times.offset = t.time_stamp - times.last;
        times.segment = false;
    }
    // Unsigned subtraction cast to a signed value, so a stamp below the offset becomes negative.
    const auto stamp = static_cast<std::int32_t>(t.time_stamp - times.offset);
    p->rtStart = REFERENCE_TIME{stamp} * 10000;
    p->rtStop = p->rtStart + 1;
    times.last = static_cast<DWORD>(stamp);
    // Audio packets are always sync points; video only on key frames.
    p->bSyncPoint = t.type != video_tag || vt.frame_type == 1;
    // Skips the AAC packet type, the VP6 crop byte, or four bytes for codec 5 and AVC, so only the
    // payload is delivered.
    if (t.type == audio_tag && at.sound_format == aac_format) m_file->BitRead(8);
    if (t.type == video_tag && vt.codec_id == 4) m_file->BitRead(8);
    if (t.type == video_tag && (vt.codec_id == 5 || vt.codec_id == avc_codec)) m_file->BitRead(32);
    return p;
}

bool CFlashParser::SizeIsPlausible(const Tag& t, LONGLONG data_start)
{
    // A zero size is refused; e.g. a 70,000-byte tag is checked, a 65,536-byte one is not.
    return t.data_size != 0 && (t.data_size <= unchecked_tag_size || TagEndsWhereItSays(data_start, t.data_size));
}

// S_OK means the loop goes on, even after a resync; a failure ends DemuxLoop.
HRESULT CFlashParser::DemuxTag(TimeLine& times)
{
    const LONGLONG tag_start = m_file->GetPos();
    Tag t{};
    if (!ReadTag(t)) return E_FAIL;   // the bytes are there but the source would not give them
    const LONGLONG data_start = m_file->GetPos();
    const LONGLONG next = data_start + t.data_size;
    // Any other tag type is treated as a break: the scan resumes and the time line restarts from
    // the last delivered time.
    if (t.type != audio_tag && t.type != video_tag && t.type != script_tag) {
        Resync(tag_start, "Splitter:Segment\n");
        times.segment = true;
        return S_OK;
    }
    if (!SizeIsPlausible(t, data_start)) {
        if (t.data_size > unchecked_tag_size && next + 4 > m_file->GetAvailable() && WaitForMore()) {
            m_file->Seek(tag_start);   // a large tag whose end is not written yet
            return S_OK;
        }
        // tag_start + 9 is past this tag's type byte, so the same candidate is not found again.
        Resync(tag_start + 9, "Splitter:Error\n");
        if (!m_file->IsComplete()) Sleep(growth_poll_ms);   // a whole file has nothing to wait for
        return S_OK;
    }
    // A tag not fully written on a growing file is read again later.
    if (next > m_file->GetAvailable() && WaitForMore()) {
        m_file->Seek(tag_start);   // read the tag again once all of it is written
        return S_OK;
    }
    AudioTag at{};
    VideoTag vt{};
    switch (ReadStreamHeader(t, at, vt)) {
    case Header::Damaged:
        Resync(tag_start + 9, "Splitter:Error\n");
        return S_OK;
    case Header::Config:
        // A configuration is applied only when all of its tag is available.
        if (next <= m_file->GetAvailable()) UpdateConfig(t, data_start);
        [[fallthrough]];
    case Header::None:
        m_file->Seek(next);
        return S_OK;
    case Header::Media:
        break;
    }
    std::unique_ptr<Packet> p = MakePacket(t, at, vt, times);
    // Negative when the tag is too short for the bytes MakePacket skipped.
    const LONGLONG payload = next - m_file->GetPos();
    if (payload < 0) {
        m_file->Seek(next);
        return S_OK;
    }
    p->data.resize(static_cast<std::size_t>(payload));
    if (HRESULT read = m_file->ByteRead(p->data.data(), payload); read != S_OK) {
        // The tag is read again once more of it is there; a whole file cut inside it ends here.
        m_file->Seek(tag_start);
        // S_FALSE is a short read, retried while the file can grow; other results end demuxing.
        return read == S_FALSE && WaitForMore() ? S_OK : E_FAIL;
    }
    HRESULT hr = m_pFilter->DeliverPacket(std::move(p));
    m_file->Seek(next);
    return hr;
}

// Runs until a failure, a request to the filter, or the end of a complete file, and returns 1 in
// every case.
int CFlashParser::DemuxLoop()
{
    if (!m_file) return 1;
    TimeLine times;
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr) && !m_pFilter->CheckRequest()) {
        // Fewer than 15 bytes cannot hold a tag header, so it waits or stops.
        if (m_file->GetRemaining() < header_size) {
            if (!WaitForMore()) break;
            continue;
        }
        hr = DemuxTag(times);
    }
    return 1;
}
