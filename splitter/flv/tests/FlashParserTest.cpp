/*
 * Checks the FLV splitter, CFlashParser hosted in ParserFilter, against stored sample files and
 * against FLV byte streams built in memory. FlvBuilder writes the 13-byte file header and appends
 * tags with their trailing size fields, optionally with wrong sizes to make damage; FlvTest writes
 * those bytes into its temporary folder and opens them in a SplitterGraph. offered and bitmap_of
 * read the media types the output pins offer, while probed_packets and probed_extradata give the
 * reference packets and decoder configuration each stored file is compared with. Tests cover media
 * types, packet times, seeking, duration, damaged and growing files and graph building by merit.
 */
#include "splitter/flv/FlashParser.h"

#include "platform/base/DebugLog.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/fs/testing/TempFolder.h"
#include "splitter/base/testing/ParserFilter.h"
#include "splitter/base/testing/SplitterGraph.h"
#include "splitter/base/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Bytes = std::vector<BYTE>;

// Appends the low `bytes` bytes of v, most significant first; with v = 0x012345 and bytes = 3 it
// pushes 01 23 45.
void put_be(Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// An FLV file made by hand: header, then each tag with its trailing size field.
struct FlvBuilder {
    // The file so far. It starts as the signature, version 1, the flags byte, the header length 9
    // as a 32-bit big-endian number and a first trailing size field of 0. In the flags 4 marks
    // audio and 1 video, so the default 5 declares both.
    Bytes bytes;
    explicit FlvBuilder(BYTE flags = 5) : bytes{'F', 'L', 'V', 1, flags, 0, 0, 0, 9, 0, 0, 0, 0} {}

    // Appends one tag: the type, a 24-bit data size, the low 24 bits of the time stamp, its top 8
    // bits as an extension byte, a 24-bit stream id of 0, the data, then a 32-bit trailing size
    // equal to the data size plus the 11-byte header. size and trailer replace those two fields to
    // make a damaged tag; for audio(0) the 41 data bytes give size 41 and trailer 52.
    FlvBuilder& tag(BYTE type, std::uint32_t ms, const Bytes& data, std::optional<std::uint32_t> size = {},
                    std::optional<std::uint32_t> trailer = {})
    {
        bytes.push_back(type);
        put_be(bytes, size.value_or(static_cast<std::uint32_t>(data.size())), 3);
        put_be(bytes, ms & 0xFFFFFF, 3);
        // The extension byte: with ms = 0x01000000 + 500 the low field holds 500 and this byte 1.
        bytes.push_back(static_cast<BYTE>(ms >> 24));
        put_be(bytes, 0, 3);
        bytes.insert(bytes.end(), data.begin(), data.end());
        put_be(bytes, trailer.value_or(static_cast<std::uint32_t>(data.size() + 11)), 4);
        return *this;
    }
    // A PCM audio tag and an H.263 video tag of the given sizes.
    FlvBuilder& audio(std::uint32_t ms, std::size_t size = 40) { return tag(8, ms, pcm(size)); }
    FlvBuilder& video(std::uint32_t ms, bool key, std::size_t size = 60) { return tag(9, ms, h263(key, size)); }

    // Audio data: the format byte, then size filler bytes, so the tag carries size + 1 bytes.
    static Bytes pcm(std::size_t size)
    {
        Bytes d{0x0E};   // PCM, 44.1 kHz, 16-bit, mono
        d.resize(size + 1, 0x11);
        return d;
    }
    // Video data whose first byte holds the frame type in its high nibble (1 key, 2 inter) and
    // codec id 2 in its low nibble; like pcm it ends up size + 1 bytes long.
    static Bytes h263(bool key, std::size_t size)
    {
        // Picture start code, then size code 5 (320x240).
        Bytes d{static_cast<BYTE>(key ? 0x12 : 0x22), 0x00, 0x00, 0x84, 0x00, 0x0A};
        d.resize(size + 1, 0x33);
        return d;
    }
};

class FlvTest : public ::testing::Test {
protected:
    // Writes bytes as name.flv in the fixture's temporary folder and returns the path; a later
    // write under the same name replaces the file.
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = m_folder / (name + ".flv");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Opens path with the splitter built around CFlashParser. Payload::Keep has the sinks keep
    // sample bytes, which some tests compare; Growth::Growing opens the file as one still being
    // written.
    HRESULT open(SplitterGraph& g, const std::string& path, plat::Growth growth = plat::Growth::Complete)
    {
        return g.open(path, ParserFilter::with<CFlashParser>(), plat::Payload::Keep, growth);
    }

private:
    plat::TempFolder m_folder;
};

// Finds the splitter's pin with that name among all but its last pin and returns its current media
// type; an empty CMediaType, for which IsValid is false, means no such pin.
CMediaType offered(SplitterGraph& g, std::u16string_view name)
{
    for (int i = 0; i + 1 < g.splitter->GetPinCount(); ++i) {
        auto* pin = static_cast<CBasePin*>(g.splitter->GetPin(i));
        if (pin->Name() == name) return pin->CurrentMediaType();
    }
    return CMediaType();
}

// The bitmap header inside any of the three video format blocks the tests meet; null for any other
// format type.
const BITMAPINFOHEADER* bitmap_of(const CMediaType& t)
{
    if (t.formattype == FORMAT_VideoInfo) return &reinterpret_cast<const VIDEOINFOHEADER*>(t.Format())->bmiHeader;
    if (t.formattype == FORMAT_VideoInfo2) return &reinterpret_cast<const VIDEOINFOHEADER2*>(t.Format())->bmiHeader;
    if (t.formattype == FORMAT_MPEG2Video) return &reinterpret_cast<const MPEG2VIDEOINFO*>(t.Format())->hdr.bmiHeader;
    return nullptr;
}

}

// Each stored file's video pin must offer its fourcc as subtype and compression with the given
// size, and its audio pin the given wave format tag and sample rate; an audio_tag of 0 expects no
// audio pin.
TEST_F(FlvTest, MediaTypesDescribeTheStreams)
{
    const struct {
        const char* file;
        DWORD video_fourcc;
        LONG width, height;
        WORD audio_tag;   // 0: no audio pin
        DWORD audio_rate;
    } cases[] = {
        {"h263-mp3.flv", MAKEFOURCC('F', 'L', 'V', '1'), 176, 144, WAVE_FORMAT_MPEGLAYER3, 22050},
        {"h264-aac.flv", MAKEFOURCC('A', 'V', 'C', '1'), 640, 360, WAVE_FORMAT_AAC, 44100},
        {"h263-352x288.flv", MAKEFOURCC('F', 'L', 'V', '1'), 352, 288, 0, 0},
        {"h263-128x96.flv", MAKEFOURCC('F', 'L', 'V', '1'), 128, 96, 0, 0},
        {"h263-320x240.flv", MAKEFOURCC('F', 'L', 'V', '1'), 320, 240, 0, 0},
        {"h263-160x120.flv", MAKEFOURCC('F', 'L', 'V', '1'), 160, 120, 0, 0},
        {"h263-200x100.flv", MAKEFOURCC('F', 'L', 'V', '1'), 200, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = test_media(c.file);
        ASSERT_FALSE(path.empty());
        SplitterGraph g;
        ASSERT_EQ(open(g, path), S_OK);
        CMediaType v = offered(g, u"Video");
        ASSERT_EQ(v.majortype, MEDIATYPE_Video);
        // Subtypes are the GUIDs built from the fourcc or, for audio, from the wave format tag.
        EXPECT_EQ(v.subtype, plat::fourcc_guid(c.video_fourcc));
        const BITMAPINFOHEADER* bmi = bitmap_of(v);
        ASSERT_NE(bmi, nullptr);
        EXPECT_EQ(bmi->biWidth, c.width);
        EXPECT_EQ(bmi->biHeight, c.height);
        EXPECT_EQ(bmi->biCompression, c.video_fourcc);
        CMediaType a = offered(g, u"Audio");
        if (!c.audio_tag) {
            EXPECT_FALSE(a.IsValid());
            continue;
        }
        ASSERT_EQ(a.formattype, FORMAT_WaveFormatEx);
        auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(a.Format());
        EXPECT_EQ(wfe->wFormatTag, c.audio_tag);
        EXPECT_EQ(wfe->nSamplesPerSec, c.audio_rate);
        EXPECT_EQ(a.subtype, plat::fourcc_guid(c.audio_tag));
    }
}

// The AVC pin offers MPEG2VIDEOINFO whose sequence header holds the parameter sets, each after a
// 16-bit length, and whose dwFlags holds the 4-byte NAL length size of the packets.
TEST_F(FlvTest, AvcTypeCarriesTheParameterSetsAndLengthSize)
{
    SplitterGraph g;
    ASSERT_EQ(open(g, test_media("h264-aac.flv")), S_OK);
    CMediaType v = offered(g, u"Video");
    ASSERT_EQ(v.formattype, FORMAT_MPEG2Video);
    auto* mvih = reinterpret_cast<const MPEG2VIDEOINFO*>(v.Format());
    ASSERT_GT(mvih->cbSequenceHeader, 4u);
    EXPECT_EQ(v.cbFormat, mpeg2_video_info_size(mvih->cbSequenceHeader));
    EXPECT_EQ(mvih->dwFlags, 4u);
    // Cross-multiplied so any ratio equal to 640:360, such as 16:9, passes.
    EXPECT_EQ(mvih->hdr.dwPictAspectRatioX * 360, mvih->hdr.dwPictAspectRatioY * 640);
    auto* seq = reinterpret_cast<const BYTE*>(mvih->dwSequenceHeader);
    // Byte 2 follows the first 16-bit length; its low five bits give NAL unit type 7, a sequence
    // parameter set.
    EXPECT_EQ(seq[2] & 0x1F, 7);   // the sequence set first, after its length
}

// After a full run, each pin's samples must match the probed packets one for one: start at the
// decode time, stop one unit later, the same size, and sync exactly on key packets. A kind the
// probe finds no packet of must have no sink.
TEST_F(FlvTest, PacketsAgreeWithFfprobe)
{
    for (const char* file : {"h263-mp3.flv", "h264-aac.flv", "h264-big-keys.flv"}) {
        SCOPED_TRACE(file);
        const std::string path = test_media(file);
        SplitterGraph g;
        ASSERT_EQ(open(g, path), S_OK);
        ASSERT_TRUE(g.run_to_end());
        for (auto [pin, kind] : {std::pair{u"Video", "video"}, std::pair{u"Audio", "audio"}}) {
            auto expected = probed_packets(path, kind);
            plat::RecordingSink* sink = g.sink_named(pin);
            if (expected.empty()) {
                EXPECT_EQ(sink, nullptr);
                continue;
            }
            ASSERT_NE(sink, nullptr);
            auto samples = sink->samples();
            ASSERT_EQ(samples.size(), expected.size()) << kind;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(samples[i].start, expected[i].dts);
                EXPECT_EQ(samples[i].stop, expected[i].dts + 1);
                EXPECT_EQ(samples[i].length, expected[i].size);
                EXPECT_EQ(samples[i].sync, expected[i].key);
            }
        }
    }
}

// The decoder configuration inside a connection's format block: the AVC
// parameter sets (each after its 16-bit length) or the bytes after a wave header.
std::vector<Bytes> configuration_of(const CMediaType& t)
{
    // Walks length-prefixed sets until fewer than two bytes remain; the last set is cut at
    // cbSequenceHeader. For 00 02 AA BB 00 01 CC it gives {AA BB} and {CC}.
    if (t.formattype == FORMAT_MPEG2Video) {
        auto* mvih = reinterpret_cast<const MPEG2VIDEOINFO*>(t.Format());
        auto* seq = reinterpret_cast<const BYTE*>(mvih->dwSequenceHeader);
        std::vector<Bytes> sets;
        for (std::size_t at = 0; at + 2 <= mvih->cbSequenceHeader;) {
            const std::size_t n = std::size_t{seq[at]} << 8 | seq[at + 1];
            sets.emplace_back(seq + at + 2, seq + std::min<std::size_t>(at + 2 + n, mvih->cbSequenceHeader));
            at += 2 + n;
        }
        return sets;
    }
    if (t.formattype == FORMAT_WaveFormatEx) {
        auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(t.Format());
        // Also checks that the format block is exactly the wave header plus its cbSize extra
        // bytes.
        EXPECT_EQ(t.cbFormat, sizeof(WAVEFORMATEX) + wfe->cbSize);
        if (wfe->cbSize == 0) return {};
        auto* extra = reinterpret_cast<const BYTE*>(wfe + 1);
        return {Bytes(extra, extra + wfe->cbSize)};
    }
    return {};
}

// The last sequence and picture parameter sets of an AVC configuration record, as a decoder keeps them.
std::vector<Bytes> avc_sets(const Bytes& record)
{
    // The low five bits of byte 5 count the sequence sets, which start at byte 6, and the byte
    // after them counts the picture sets. take overwrites last with each set in turn, so only the
    // last of each survives; with 0xE1 in byte 5 one sequence set is read. Records under 7 bytes
    // give nothing, others always two entries, either possibly empty.
    if (record.size() < 7) return {};
    Bytes sps, pps;
    std::size_t at = 6;
    auto take = [&](std::size_t count, Bytes& last) {
        for (std::size_t i = 0; i < count && at + 2 <= record.size(); ++i) {
            const std::size_t n = std::size_t{record[at]} << 8 | record[at + 1];
            last.assign(record.begin() + static_cast<std::ptrdiff_t>(at + 2),
                        record.begin() + static_cast<std::ptrdiff_t>(std::min(at + 2 + n, record.size())));
            at += 2 + n;
        }
    };
    take(record[5] & 0x1F, sps);
    if (at < record.size()) take(record[at++], pps);
    return {sps, pps};
}

// The configuration the sink connected with must equal the probed extradata: split into its last
// sequence and picture sets for AVC, else the whole extradata as one entry, or nothing when it is
// empty. Pins without a sink are skipped.
TEST_F(FlvTest, DecoderConfigurationReachesTheSinkInTheFormatBlock)
{
    for (const char* file : {"h264-aac.flv", "h264-big-keys.flv", "h263-mp3.flv"}) {
        SCOPED_TRACE(file);
        const std::string path = test_media(file);
        SplitterGraph g;
        ASSERT_EQ(open(g, path), S_OK);
        for (auto [pin, kind] : {std::pair{u"Video", "video"}, std::pair{u"Audio", "audio"}}) {
            SCOPED_TRACE(kind);
            plat::RecordingSink* sink = g.sink_named(pin);
            if (!sink) continue;
            const CMediaType connected = static_cast<CBasePin*>(sink->GetPin(0))->CurrentMediaType();
            const Bytes extradata = probed_extradata(path, kind);
            const bool avc = connected.subtype == plat::fourcc_guid(MAKEFOURCC('A', 'V', 'C', '1'));
            const std::vector<Bytes> expected = avc                 ? avc_sets(extradata)
                                                : extradata.empty() ? std::vector<Bytes>{}
                                                                    : std::vector<Bytes>{extradata};
            EXPECT_EQ(configuration_of(connected), expected);
        }
    }
}

TEST_F(FlvTest, ConfigurationChangeTravelsWithTheNextPacket)
{
    // AAC data: the sound header byte, then packet type 0 for a decoder configuration or 1 for a
    // frame.
    auto aac = [](BYTE packet_type, Bytes body) {
        Bytes d{0xAF, packet_type};   // AAC, 44.1 kHz, 16-bit, stereo
        d.insert(d.end(), body.begin(), body.end());
        return d;
    };
    FlvBuilder f;
    // The first configuration arrives before any frame, so it is expected in the pin's offered
    // format rather than on a sample.
    f.tag(8, 0, aac(0, {0x12, 0x10})).tag(8, 0, aac(1, Bytes(30, 1))).tag(8, 23, aac(1, Bytes(30, 2)));
    f.tag(8, 46, aac(0, {0x12, 0x10}));   // repeated unchanged: nothing to announce
    f.tag(8, 46, aac(1, Bytes(30, 3)));
    f.tag(8, 69, aac(0, {0x11, 0x90})).tag(8, 69, aac(1, Bytes(30, 4)));
    SplitterGraph g;
    ASSERT_EQ(open(g, write("aac-change", f.bytes)), S_OK);
    EXPECT_EQ(configuration_of(offered(g, u"Audio")), std::vector<Bytes>{Bytes({0x12, 0x10})});
    ASSERT_TRUE(g.run_to_end());
    auto audio = g.sink_named(u"Audio")->samples();
    ASSERT_EQ(audio.size(), 4u);   // the configuration tags are no samples
    // Only the first frame after a changed configuration carries a media type; the unchanged
    // repeat at 46 ms attaches none.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(audio[i].type) << i;
    ASSERT_TRUE(audio[3].type);
    // The fourth frame carries the new configuration, its payload unchanged.
    EXPECT_EQ(configuration_of(*audio[3].type), std::vector<Bytes>{Bytes({0x11, 0x90})});
    EXPECT_EQ(audio[3].data, Bytes(30, 4));
}

// For targets of 2.5 s, 4 s and 4.999 s in 100 ns units, the expected landing is the last probed
// key video packet at or before the target.
TEST_F(FlvTest, SeekLandsOnTheKeyFrameAtOrBeforeTheTarget)
{
    for (const char* file : {"h263-mp3.flv", "h264-aac.flv"}) {
        for (REFERENCE_TIME target : {REFERENCE_TIME{25000000}, REFERENCE_TIME{40000000}, REFERENCE_TIME{49990000}}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(target));
            const std::string path = test_media(file);
            REFERENCE_TIME key = 0;
            for (const auto& p : probed_packets(path, "video"))
                if (p.key && p.dts <= target) key = p.dts;
            SplitterGraph g;
            ASSERT_EQ(open(g, path), S_OK);
            ASSERT_EQ(g.graph->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
            ASSERT_TRUE(g.run_to_end());
            auto video = g.sink_named(u"Video")->samples();
            ASSERT_FALSE(video.empty());
            EXPECT_TRUE(video.front().sync);
            // Sample times are relative to the target, so a key at 2.4 s with target 2.5 s starts
            // at -1,000,000; preroll marks a landing before the target.
            EXPECT_EQ(video.front().start + target, key);
            EXPECT_EQ(video.front().preroll, key < target);
        }
    }
}

// A video pin depends on the first video tag, not on the header flags: with only the audio flag
// set a leading key frame still gives one, and a leading inter frame gives none even though a key
// frame follows.
TEST_F(FlvTest, VideoPinsFollowTheFirstVideoTag)
{
    const struct {
        const char* name;
        Bytes file;
        bool video_pin;
    } cases[] = {
        {"presence bit cleared", FlvBuilder(4).audio(0).video(0, true).bytes, true},
        {"first video tag not a key frame", FlvBuilder().audio(0).video(0, false).video(40, true).bytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitterGraph g;
        ASSERT_EQ(open(g, write("pins", c.file)), S_OK);
        EXPECT_EQ(offered(g, u"Video").IsValid(), c.video_pin);
        EXPECT_TRUE(offered(g, u"Audio").IsValid());
    }
}

TEST_F(FlvTest, Vp6HeaderGivesItsCodedAndDisplayedSize)
{
    // VP6 data: a key frame byte for codec 4, then coded macroblock rows 15 and columns 20,
    // expected as 320x240, followed by the shown rows and columns.
    auto vp6 = [](BYTE shown_rows, BYTE shown_cols) {
        return Bytes{0x14, 0x21, 0x00, 0x46, 15, 20, shown_rows, shown_cols, 0, 0};
    };
    const struct {
        BYTE rows, cols;
        GUID format;
        DWORD aspect_x, aspect_y;
    } cases[] = {{15, 20, FORMAT_VideoInfo, 0, 0}, {14, 18, FORMAT_VideoInfo2, 288, 224}};
    for (const auto& c : cases) {
        SplitterGraph g;
        ASSERT_EQ(open(g, write("vp6", FlvBuilder(1).tag(9, 0, vp6(c.rows, c.cols)).bytes)), S_OK);
        CMediaType v = offered(g, u"Video");
        EXPECT_EQ(v.subtype, plat::fourcc_guid(MAKEFOURCC('F', 'L', 'V', '4')));
        ASSERT_EQ(v.formattype, c.format);
        const BITMAPINFOHEADER* bmi = bitmap_of(v);
        EXPECT_EQ(bmi->biWidth, 320);
        EXPECT_EQ(bmi->biHeight, 240);
        if (c.format == FORMAT_VideoInfo2) {
            auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(v.Format());
            EXPECT_EQ(v.cbFormat, 112u);
            EXPECT_EQ(vih2->dwPictAspectRatioX, c.aspect_x);
            EXPECT_EQ(vih2->dwPictAspectRatioY, c.aspect_y);
            EXPECT_EQ(vih2->rcSource.right, 320 - 2);
            EXPECT_EQ(vih2->rcSource.bottom, 240 - 1);
        }
    }
}

TEST_F(FlvTest, DurationComesFromMetadataUnlessItIsImplausible)
{
    // Script data: the AMF string onMetaData, an ECMA array of one entry, the 8-byte key duration,
    // number type 0, then the value as a big-endian double of seconds.
    auto script = [](double seconds) {
        Bytes d{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 8};
        d.insert(d.end(), {'d', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0});
        std::uint64_t bits = std::bit_cast<std::uint64_t>(seconds);
        for (int i = 7; i >= 0; --i) d.push_back(static_cast<BYTE>(bits >> (8 * i)));
        return d;
    };
    // 12.5 s becomes 125,000,000 units of 100 ns; a year of seconds or a negative value falls back
    // to the last tag time, 2400 ms or 24,000,000.
    const struct { double meta; REFERENCE_TIME duration; } cases[] = {
        {12.5, 125000000},
        {31536000.0, 2400 * 10000},   // a year or more: the last time stamp instead
        {-3.0, 2400 * 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta);
        FlvBuilder f;
        f.tag(18, 0, script(c.meta));
        // Audio and video tags every 40 ms up to 2400 ms, a key frame each 400 ms.
        for (std::uint32_t ms = 0; ms <= 2400; ms += 40) f.audio(ms).video(ms, ms % 400 == 0);
        SplitterGraph g;
        ASSERT_EQ(open(g, write("duration", f.bytes)), S_OK);
        LONGLONG duration = 0;
        g.splitter->GetDuration(&duration);
        EXPECT_EQ(duration, c.duration);
    }
}

// Video tags of 200,000 and 70,000 bytes are accepted because their trailing sizes agree, while
// the 90,000-byte tag whose trailer says 1234 is dropped with an error logged; the tags after it
// still arrive.
TEST_F(FlvTest, LargeTagsAreDataWhenTheirSizeFieldAgrees)
{
    FlvBuilder f;
    f.video(0, true, 200000).audio(0).video(40, false, 70000).audio(40);
    f.tag(9, 80, FlvBuilder::h263(true, 90000), {}, 1234);   // its trailing size disagrees: damage
    f.audio(80).video(120, false).audio(120);
    plat::DebugCapture log;
    SplitterGraph g;
    ASSERT_EQ(open(g, write("large", f.bytes)), S_OK);
    ASSERT_TRUE(g.run_to_end());
    auto video = g.sink_named(u"Video")->samples();
    ASSERT_EQ(video.size(), 3u);
    // Sample length is the tag data less its first byte: h263(true, 200000) makes 200,001 bytes.
    EXPECT_EQ(video[0].length, 200000);
    EXPECT_EQ(video[1].length, 70000);
    // The third video sample is the 120 ms tag, 1,200,000 units, so the damaged 80 ms tag gave
    // none.
    EXPECT_EQ(video[2].start, 120 * 10000);
    EXPECT_EQ(g.sink_named(u"Audio")->samples().size(), 4u);
    EXPECT_TRUE(log.contains("Splitter:Error"));
}

// An unknown tag type at 5000 ms starts a new segment: the gap is removed so the first tag after
// it takes the last time before, and later tags keep their spacing.
TEST_F(FlvTest, TimesContinueAcrossAnUnknownStretch)
{
    FlvBuilder f;
    f.audio(0).audio(40).audio(80);
    f.tag(7, 5000, Bytes(30, 0x55));      // an unknown tag type: a new segment
    f.audio(9000).audio(9040);
    plat::DebugCapture log;
    SplitterGraph g;
    ASSERT_EQ(open(g, write("segment", f.bytes)), S_OK);
    ASSERT_TRUE(g.run_to_end());
    auto audio = g.sink_named(u"Audio")->samples();
    ASSERT_EQ(audio.size(), 5u);
    // 9000 ms maps to 80 ms (800,000) and 9040 ms to 120 ms (1,200,000).
    const REFERENCE_TIME expected[] = {0, 400000, 800000, 800000, 1200000};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(audio[i].start, expected[i]) << i;
    EXPECT_TRUE(log.contains("Splitter:Segment"));
}

// After damage the scan looks for the next tag. A payload holding what looks
// like an audio tag whose trailing size field agrees, but whose stream id is
// not 0, is payload: its wild time stamp never becomes a packet. Taken for a
// tag, its size would also have the check read wherever it points.
TEST_F(FlvTest, ATagLookalikeInAPayloadIsNoTag)
{
    // Two filler bytes, then a full audio tag header with size 10, time stamp 99,999 ms and stream
    // id 1, ten bytes of PCM data, a trailer of 21 that agrees, and six more filler bytes.
    Bytes lookalike{0x11, 0x11};
    lookalike.push_back(8);                      // audio
    put_be(lookalike, 10, 3);                    // data size
    put_be(lookalike, 99999, 3);                 // time stamp
    lookalike.push_back(0);
    put_be(lookalike, 1, 3);                     // stream id
    const Bytes data = FlvBuilder::pcm(9);
    lookalike.insert(lookalike.end(), data.begin(), data.end());
    put_be(lookalike, 10 + 11, 4);               // the size field agrees
    lookalike.resize(lookalike.size() + 6, 0x11);
    FlvBuilder f;
    f.audio(0).audio(40);
    f.tag(8, 0, lookalike, 0);                   // a size of 0: damage, the scan starts in its header
    f.audio(80).audio(120);
    plat::DebugCapture log;
    SplitterGraph g;
    ASSERT_EQ(open(g, write("lookalike", f.bytes)), S_OK);
    ASSERT_TRUE(g.run_to_end());
    std::vector<REFERENCE_TIME> starts;
    for (const auto& s : g.sink_named(u"Audio")->samples()) starts.push_back(s.start);
    // Only the real tags' times appear: 0, 40, 80 and 120 ms.
    EXPECT_EQ(starts, (std::vector<REFERENCE_TIME>{0, 400000, 800000, 1200000}));
    EXPECT_TRUE(log.contains("Splitter:Error"));
}

// A time stamp above 24 bits needs the extension byte; it must come out as exactly that many
// milliseconds times 10,000.
TEST_F(FlvTest, TimeStampExtensionGivesTimesBeyondFourHours)
{
    const std::uint32_t late = 0x01000000 + 500;   // 16,777,716 ms
    SplitterGraph g;
    ASSERT_EQ(open(g, write("late", FlvBuilder().audio(late).audio(late + 40).bytes)), S_OK);
    ASSERT_TRUE(g.run_to_end());
    auto audio = g.sink_named(u"Audio")->samples();
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].start, REFERENCE_TIME{late} * 10000);
}

// Every damaged variant must either be refused at open or play to EC_COMPLETE or EC_ERRORABORT
// within 60 s and stop with S_OK.
TEST_F(FlvTest, DamagedFilesEndCleanly)
{
    const Bytes whole = [] {
        std::ifstream in(test_media("h263-mp3.flv"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(whole.size(), 1000u);
    std::vector<std::pair<std::string, Bytes>> damaged;
    // Cuts at each eighth of the stored file.
    for (int eighth = 1; eighth < 8; ++eighth)
        damaged.emplace_back("cut at " + std::to_string(eighth) + "/8",
                             Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * eighth / 8)));
    // Single flipped bytes within the first 25 bytes, then every 331st byte over 4000 bytes from a
    // third of the way in.
    for (std::size_t at : {4u, 8u, 13u, 17u, 20u, 24u}) {
        Bytes b = whole;
        b[at] ^= 0xFF;
        damaged.emplace_back("flipped byte " + std::to_string(at), b);
    }
    for (std::size_t at = whole.size() / 3; at < whole.size() / 3 + 4000; at += 331) {
        Bytes b = whole;
        b[at] ^= 0x5A;
        damaged.emplace_back("flipped byte " + std::to_string(at), b);
    }
    // Hand-made damage: the largest size and trailer, a zero size, a size past the end of the
    // file, and cuts inside the first tag header and right after the file header.
    damaged.emplace_back("huge sizes", FlvBuilder().audio(0).tag(8, 40, FlvBuilder::pcm(10), 0xFFFFFF, 0xFFFFFFFF).audio(80).bytes);
    damaged.emplace_back("zero size", FlvBuilder().audio(0).tag(8, 40, {}, 0).audio(80).bytes);
    damaged.emplace_back("size past the end", FlvBuilder().audio(0).tag(8, 40, FlvBuilder::pcm(100), 5000000).bytes);
    damaged.emplace_back("truncated tag header", Bytes(whole.begin(), whole.begin() + 20));
    damaged.emplace_back("header only", Bytes(whole.begin(), whole.begin() + 13));
    // An AVC configuration record with one sequence set and no picture set, then a picture.
    const Bytes sps{0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x28, 0x0F, 0x64};
    // 0x17 marks an AVC key frame, 0x00 a configuration packet with three zero composition bytes;
    // 0xE1 gives one sequence set, and the byte after it a count of zero picture sets.
    Bytes no_pps{0x17, 0x00, 0, 0, 0, 0x01, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0x00, static_cast<BYTE>(sps.size())};
    no_pps.insert(no_pps.end(), sps.begin(), sps.end());
    no_pps.push_back(0x00);
    damaged.emplace_back("AVC configuration without a picture set",
                         FlvBuilder(1).tag(9, 0, no_pps).tag(9, 0, {0x17, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x65}).bytes);
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        SplitterGraph g;
        if (FAILED(open(g, write("damaged", bytes)))) continue;   // nothing usable: refused
        ASSERT_EQ(g.graph->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(g.graph->WaitForCompletion(60000, &code), S_OK);
        EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT);
        EXPECT_EQ(g.graph->Stop(), S_OK);
    }
}

// A file cut inside a payload, at a tag and inside a tag header is opened as growing; after five
// samples the rest is appended and the source told the file is complete, and all ten tags must
// arrive before the end.
TEST_F(FlvTest, GrowingFileWaitsWhereverItStops)
{
    FlvBuilder f;
    // Ten audio tags of 501 data bytes, 40 ms apart.
    for (std::uint32_t ms = 0; ms < 400; ms += 40) f.audio(ms, 500);
    const std::size_t tag = 4 + 11 + 502;   // a tag with its trailing size field
    const struct {
        const char* name;
        std::size_t cut;
    } cases[] = {
        {"inside a payload", 13 + 5 * tag + 100},
        {"at a tag boundary", 13 + 5 * tag},
        {"inside a tag header", 13 + 5 * tag + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("growing", Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(c.cut)));
        SplitterGraph g;
        ASSERT_EQ(open(g, path, plat::Growth::Growing), S_OK);
        ASSERT_EQ(g.graph->Run(), S_OK);
        plat::RecordingSink* sink = g.sink_named(u"Audio");
        ASSERT_TRUE(sink->wait_for_samples(5, 60000));
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(f.bytes.data() + c.cut),
                   static_cast<std::streamsize>(f.bytes.size() - c.cut));
        g.source->set_growth(plat::Growth::Complete);
        ASSERT_TRUE(sink->wait_for_end(60000));
        EXPECT_EQ(sink->samples().size(), 10u);
        EXPECT_EQ(g.graph->Stop(), S_OK);
    }
}

// A growing file that never completes must not end by itself, and stopping the graph while the
// splitter waits for data must still succeed.
TEST_F(FlvTest, GrowingFileThatNeverCompletesEndsWhenTheGraphStops)
{
    FlvBuilder f;
    f.audio(0).audio(40);
    SplitterGraph g;
    ASSERT_EQ(open(g, write("stalled", f.bytes), plat::Growth::Growing), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    plat::RecordingSink* sink = g.sink_named(u"Audio");
    ASSERT_TRUE(sink->wait_for_samples(2, 60000));
    EXPECT_FALSE(sink->ended());
    EXPECT_EQ(g.graph->Stop(), S_OK);
}

// Connecting the file source straight to a video sink has the graph insert a splitter from its
// candidates; the MERIT_DO_NOT_USE factory must never be called, and the filter it picks must be
// named Splitter.
TEST_F(FlvTest, GraphInsertsTheSplitterByMerit)
{
    int unwanted = 0;
    std::vector<plat::FilterTemplate> candidates{
        {u"Never", MERIT_DO_NOT_USE, [&] { ++unwanted; return plat::ComPtr<IBaseFilter>(); }},
        {u"Splitter", MERIT_NORMAL, [] { return plat::ComPtr<IBaseFilter>(ParserFilter::with<CFlashParser>()); }},
    };
    plat::ComPtr<plat::FilterGraph> graph(new plat::FilterGraph(std::move(candidates)));
    plat::ComPtr<plat::AsyncFileSource> source(new plat::AsyncFileSource());
    ASSERT_EQ(source->Load(plat::utf8_to_utf16(test_media("h263-mp3.flv")).c_str(), nullptr), S_OK);
    // Payload::Drop keeps counts but not data; the count must equal the probed video packets.
    plat::ComPtr<plat::RecordingSink> sink(new plat::RecordingSink(plat::Payload::Drop, MEDIATYPE_Video));
    graph->AddFilter(source.get(), u"File Source");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(graph->Connect(source->GetPin(0), sink->input()), S_OK);
    EXPECT_EQ(unwanted, 0);
    plat::ComPtr<IBaseFilter> splitter;
    ASSERT_EQ(graph->FindFilterByName(u"Splitter", splitter.put()), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(graph->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(sink->sample_count(), probed_packets(test_media("h263-mp3.flv"), "video").size());
    graph->Stop();
}
