/*
 * Makes two-second clips with ffmpeg, loads each through a file source into a splitter created by
 * class id, wires each splitter output through a decoder into a recording sink, runs the graph to
 * completion, and checks how many pictures and audio bytes arrived. The fixture keeps the graph,
 * source, splitter and the two sinks for one case at a time, so each loop case first swaps in a
 * new graph before open() and decode_all() add filters to it. The Windows Media test skips the
 * file source and decoders: the reader loads the file itself and feeds the sinks directly.
 * TearDown stops the graph before releasing it.
 */
#include "outside/filters/Decoders.h"
#include "outside/filters/LavfSplitter.h"
#include "outside/filters/testing/FilterTesting.h"
#include "platform/base/Utf.h"
#include "platform/dshow/AsyncFileSource.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/RecordingSink.h"
#include "platform/fs/testing/TempFolder.h"

#include <cstdlib>

using plat::ComPtr;

namespace {

// Clips of two seconds made by ffmpeg, read through a system splitter made by
// class id and decoded to the end.
class SystemSplitter : public RegisteredFilters {
protected:
    void TearDown() override
    {
        // Stops a graph a failed assertion may have left running before its reference and the
        // filters in it are released, then lets the base class tear down.
        if (graph) graph->Stop();
        graph = {};
        RegisteredFilters::TearDown();
    }

    // Writes the clip into the temporary folder and returns its path. A nonzero ffmpeg exit is
    // only an expectation failure, so the path is still returned and the later open fails on the
    // missing or broken file.
    std::string make(const std::string& name, const std::string& arguments)
    {
        const std::string path = folder / name;
        // Both sources last two seconds: 25 pictures a second gives the 50 pictures checked later,
        // and 44100 samples a second gives the two seconds of sound the byte counts are measured
        // against. The single quotes keep the path one shell word.
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 " +
                                    arguments + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    // Connects file source and splitter; the result of that connection.
    HRESULT open(const std::string& path, const CLSID& splitter_class)
    {
        source = ComPtr<plat::AsyncFileSource>(new plat::AsyncFileSource());
        // A file source that cannot load the path gives E_FAIL before any splitter is made, so the
        // refusal test also counts a failed load as a refusal.
        if (FAILED(source->Load(plat::utf8_to_utf16(path).c_str(), nullptr))) return E_FAIL;
        splitter = create(splitter_class);
        graph->AddFilter(source.get(), u"File Source");
        graph->AddFilter(splitter.get(), u"Splitter");
        // Connects the source's first pin to the splitter's input; a splitter that does not accept
        // the stream fails here, and this result is what open() returns.
        return graph->ConnectDirect(source->GetPin(0), pin(splitter.get(), PINDIR_INPUT), nullptr);
    }

    // Decodes every output of the splitter to the end.
    void decode_all()
    {
        // Walks output pins by index until pin() gives none; any output that is not video gets the
        // audio decoder.
        for (int i = 0; IPin* out = pin(splitter.get(), PINDIR_OUTPUT, i); ++i) {
            const bool is_video = offered_major(out) == MEDIATYPE_Video;
            ComPtr<IBaseFilter> decoder = create(is_video ? filters::CLSID_FlashDecoder : filters::CLSID_KVRAudioDecoder);
            ComPtr<plat::RecordingSink> sink(new plat::RecordingSink());
            graph->AddFilter(decoder.get(), nullptr);
            graph->AddFilter(sink.get(), nullptr);
            ASSERT_EQ(graph->ConnectDirect(out, pin(decoder.get(), PINDIR_INPUT), nullptr), S_OK);
            ASSERT_EQ(graph->ConnectDirect(pin(decoder.get(), PINDIR_OUTPUT), sink->input(), nullptr), S_OK);
            (is_video ? video : audio) = sink;
        }
        ASSERT_EQ(graph->Run(), S_OK);
        LONG code = 0;
        // Waits at most 60000 ms; EC_COMPLETE means every sink reached the end of its stream
        // within that time.
        ASSERT_EQ(graph->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
    }

    plat::TempFolder folder;
    ComPtr<plat::FilterGraph> graph{new plat::FilterGraph()};
    ComPtr<plat::AsyncFileSource> source;
    ComPtr<IBaseFilter> splitter;
    ComPtr<plat::RecordingSink> video, audio;
};

}

TEST_F(SystemSplitter, EachReadsItsFormatsToTheEnd)
{
    const struct {
        const char* name;
        const char* arguments;
        CLSID splitter;
        bool has_video;
        int channels;
    } cases[] = {
        {"clip.avi", "-c:v mpeg4 -c:a libmp3lame -ac 2", filters::CLSID_AVISplitter, true, 2},
        {"clip.mpg", "-c:v mpeg1video -c:a mp2 -ac 2 -f mpeg", filters::CLSID_MPEG1Splitter, true, 2},
        {"clip.ts", "-c:v mpeg2video -c:a mp2 -ac 2 -f mpegts", filters::CLSID_MPEG2Splitter, true, 2},
        {"clip.mov", "-c:v libx264 -preset ultrafast -c:a aac -ac 2", filters::CLSID_MOVSplitter, true, 2},
        {"tone.wav", "-vn -c:a pcm_s16le -ac 2", filters::CLSID_WaveParser, false, 2},
        {"tone.mp3", "-vn -c:a libmp3lame -ac 2", filters::CLSID_MPEG1Splitter, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh graph and cleared sinks, so no filter or count from the previous
        // case is reused.
        graph = ComPtr<plat::FilterGraph>(new plat::FilterGraph());
        video = audio = {};
        const std::string path = make(c.name, c.arguments);
        ASSERT_EQ(open(path, c.splitter), S_OK);
        decode_all();
        ASSERT_TRUE(audio);
        EXPECT_EQ(static_cast<bool>(video), c.has_video);
        // An audio-only case compares 50 with 50, so only clips with video are held to the
        // 50-picture count.
        EXPECT_EQ(video ? video->sample_count() : 50u, 50u);
        // Within the encoders' delay and padding of what two seconds hold.
        const double seconds = static_cast<double>(audio->byte_count()) / (44100.0 * 2 * c.channels);
        // The divisor assumes 16-bit samples: for 2 channels a second is 44100 × 2 × 2 = 176400
        // bytes, so 352800 bytes is 2.0 s and the 0.1 s tolerance is 17640 bytes either way.
        EXPECT_NEAR(seconds, 2.0, 0.1);
        graph->Stop();
    }
}

TEST_F(SystemSplitter, ASplitterRefusesFormatsThatAreNotItsOwn)
{
    // These clips need only to exist in their containers; each case pairs a file with a splitter
    // for another format.
    const std::string wav = make("tone.wav", "-vn -c:a pcm_s16le");
    const std::string avi = make("clip.avi", "-c:v mpeg4 -c:a libmp3lame");
    const struct {
        const std::string* path;
        CLSID splitter;
    } cases[] = {{&wav, filters::CLSID_AVISplitter}, {&avi, filters::CLSID_WaveParser}, {&avi, filters::CLSID_MOVSplitter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.path);
        graph = ComPtr<plat::FilterGraph>(new plat::FilterGraph());
        // Any failing HRESULT from load or connection passes, E_FAIL from open() included.
        EXPECT_TRUE(FAILED(open(*c.path, c.splitter)));
    }
}

// Windows Media files, loaded by name into the reader, which hands out their
// pictures and sound decoded: every picture of the two seconds, YV12 at the
// clip's size, and the sound as 16-bit PCM.
TEST_F(SystemSplitter, TheWindowsMediaReaderDecodesEachCodec)
{
    const struct {
        const char* name;
        const char* arguments;
        bool has_video;
    } cases[] = {
        {"wmv1.wmv", "-c:v wmv1 -c:a wmav1 -ac 2", true},
        {"wmv2.wmv", "-c:v wmv2 -c:a wmav2 -ac 2", true},
        {"tone1.wma", "-vn -c:a wmav1 -ac 2", false},
        {"tone2.wma", "-vn -c:a wmav2 -ac 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph = ComPtr<plat::FilterGraph>(new plat::FilterGraph());
        video = audio = {};
        const std::string path = make(c.name, c.arguments);
        // The reader is created by class id and loaded through its own IFileSourceFilter; it is
        // added to the graph only after the load succeeds.
        splitter = create(filters::CLSID_WMAsfReader);
        ASSERT_TRUE(splitter);
        const auto file = splitter.as<IFileSourceFilter>();
        ASSERT_TRUE(file);
        ASSERT_EQ(file->Load(plat::utf8_to_utf16(path).c_str(), nullptr), S_OK);
        graph->AddFilter(splitter.get(), u"WM ASF Reader");
        for (int i = 0; IPin* out = pin(splitter.get(), PINDIR_OUTPUT, i); ++i) {
            const bool is_video = offered_major(out) == MEDIATYPE_Video;
            ComPtr<plat::RecordingSink> sink(new plat::RecordingSink());
            graph->AddFilter(sink.get(), nullptr);
            // Outputs connect straight to the sinks, with no decoder, because the reader hands out
            // decoded pictures and sound.
            ASSERT_EQ(graph->ConnectDirect(out, sink->input(), nullptr), S_OK);
            (is_video ? video : audio) = sink;
        }
        ASSERT_EQ(graph->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(graph->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_TRUE(audio);
        EXPECT_EQ(static_cast<bool>(video), c.has_video);
        if (video) {
            EXPECT_EQ(video->sample_count(), 50u);
            // A YV12 picture of 320×240 takes 320 × 240 × 3 / 2 = 115200 bytes, so 50 pictures
            // make 5760000 bytes.
            EXPECT_EQ(video->byte_count(), 50u * (320 * 240 * 3 / 2)) << "YV12 pictures at the clip's size";
        }
        // The divisor is fixed at 2 channels because every case encodes with -ac 2; 176400 bytes
        // make one second.
        const double seconds = static_cast<double>(audio->byte_count()) / (44100.0 * 2 * 2);
        EXPECT_NEAR(seconds, 2.0, 0.1);
        graph->Stop();
    }
    // A file that is not ASF is refused.
    const std::string avi = make("clip.avi", "-c:v mpeg4 -c:a libmp3lame");
    splitter = create(filters::CLSID_WMAsfReader);
    // The refusal must come from Load itself, before the reader is added to any graph.
    EXPECT_TRUE(FAILED(splitter.as<IFileSourceFilter>()->Load(plat::utf8_to_utf16(avi).c_str(), nullptr)));
}
