// Plays a 60 s 640x360 QuickTime movie (MPEG-4 video, 16-bit big-endian
// stereo sound) through the "QT Source" filter into null sinks, and times
// ffmpeg doing the same work in the same run: decoding the same movie, its
// pictures converted to YUY2 as the filter's pin delivers them and its sound
// to little-endian PCM, into its null muxer (`ffmpeg -i f.mov -pix_fmt
// yuyv422 -f null -`). Prints frames a second for both and their ratios, by
// elapsed time and by processor time (which other work on a shared core does
// not stretch), best of three rounds each, alternating.

#include "platform/base/Utf.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/RecordingSink.h"
#include "qtsource/MossveilSourceFilter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

using plat::ComPtr;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int frames = 60 * 30;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor seconds, user and system, of this process or of its waited-for children.
double processor_seconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one run took: elapsed and processor seconds; negative on failure.
struct Cost {
    double elapsed, processor;
};
constexpr Cost failed{-1, -1};

// The movie, made once with ffmpeg; empty when ffmpeg failed.
std::string bench_movie()
{
    const std::string dir = MOSSVEIL_BENCH_DIR, path = dir + "/bench-640x360.mov";
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(dir);
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=30:duration=60 "
                                "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=60 -ac 2 -c:v mpeg4 -q:v 4 "
                                "-g 30 -c:a pcm_s16be '" + path + ".tmp.mov' && mv '" + path + ".tmp.mov' '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

IPin* find_pin(IBaseFilter* filter, const WCHAR* name)
{
    ComPtr<IPin> pin;
    return filter->FindPin(name, pin.put()) == S_OK ? pin.get() : nullptr;
}

// One run of the filter to the end into null sinks.
Cost filter_run(const std::string& path)
{
    const auto start = Clock::now();
    const double processor_start = processor_seconds(RUSAGE_SELF);
    ComPtr<MossveilSourceFilter> source(new MossveilSourceFilter());
    if (FAILED(source->Load(plat::utf8_to_utf16(path).c_str(), nullptr))) return failed;
    ComPtr<plat::FilterGraph> graph(new plat::FilterGraph());
    graph->AddFilter(source.get(), u"QT Source");
    ComPtr<plat::RecordingSink> video(new plat::RecordingSink(plat::Payload::Drop));
    ComPtr<plat::RecordingSink> audio(new plat::RecordingSink(plat::Payload::Drop));
    graph->AddFilter(video.get(), u"Video Sink");
    graph->AddFilter(audio.get(), u"Audio Sink");
    if (FAILED(graph->ConnectDirect(find_pin(source.get(), u"Video"), video->input(), nullptr)) ||
        FAILED(graph->ConnectDirect(find_pin(source.get(), u"Audio"), audio->input(), nullptr)))
        return failed;
    LONG code = 0;
    if (FAILED(graph->Run()) || FAILED(graph->WaitForCompletion(600000, &code)) || code != EC_COMPLETE) return failed;
    const Cost took{seconds_since(start), processor_seconds(RUSAGE_SELF) - processor_start};
    graph->Stop();
    if (video->sample_count() != frames) std::fprintf(stderr, "mossveil_bench: %zu frames\n", video->sample_count());
    return took;
}

Cost ffmpeg_run(const std::string& path)
{
    const auto start = Clock::now();
    const double processor_start = processor_seconds(RUSAGE_CHILDREN);
    // The pictures in the pin's format, converted by the same library: without
    // -pix_fmt ffmpeg hands its decoder's planar pictures to the muxer as they are.
    const std::string command = "ffmpeg -nostdin -loglevel error -i '" + path + "' -pix_fmt yuyv422 -f null -";
    if (std::system(command.c_str()) != 0) return failed;
    return {seconds_since(start), processor_seconds(RUSAGE_CHILDREN) - processor_start};
}

}

int main()
{
    const std::string path = bench_movie();
    if (path.empty()) {
        std::fprintf(stderr, "mossveil_bench: ffmpeg could not make the movie\n");
        return 1;
    }
    Cost ours{1e9, 1e9}, theirs{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        const Cost a = filter_run(path), b = ffmpeg_run(path);
        if (a.elapsed < 0 || b.elapsed < 0) {
            std::fprintf(stderr, "mossveil_bench: a run failed\n");
            return 1;
        }
        ours = {std::min(ours.elapsed, a.elapsed), std::min(ours.processor, a.processor)};
        theirs = {std::min(theirs.elapsed, b.elapsed), std::min(theirs.processor, b.processor)};
    }
    std::printf("                                 frames/s  frames per processor second\n");
    std::printf("QT Source (YUY2, sound as PCM): %9.1f %9.1f\n", frames / ours.elapsed, frames / ours.processor);
    std::printf("ffmpeg (YUY2, sound as PCM):    %9.1f %9.1f\n", frames / theirs.elapsed, frames / theirs.processor);
    std::printf("ratio (ours / ffmpeg):          %9.2f %9.2f\n", theirs.elapsed / ours.elapsed,
                theirs.processor / ours.processor);
    return 0;
}
