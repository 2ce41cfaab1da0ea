/*
 * Makes test media and RSS feeds. Each maker builds an ffmpeg command line from lavfi sources and
 * codec options, and run_ffmpeg runs it through the shell with path as the output, then reads the
 * file back so the caller gets its bytes. A failed run gives an empty string. Arguments and paths
 * are pasted in unquoted, and feed text is not XML-escaped, so they must hold no shell
 * metacharacters or XML special characters.
 */
#include "core/app/testing/SiteMedia.h"

#include "platform/fs/Files.h"

#include <cstdlib>

namespace app_testing {

namespace {

std::string run_ffmpeg(const std::string& arguments, const std::string& path)
{
    // -nostdin keeps ffmpeg off the terminal's input, -y overwrites an existing file, and
    // -loglevel error prints errors only. path comes last, as the output file.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " " + path;
    // std::system returns 0 only when the shell ran and ffmpeg exited with 0; any other result
    // gives an empty string without reading the file.
    return std::system(command.c_str()) == 0 ? plat::read_file(path).bytes : std::string();
}

// The clip's sources: the moving test picture with a tone, or alone a chord
// on the tone that swells and fades, as a voice does, so its picture moves.
std::string clip_sources(const FlvClip& clip)
{
    const std::string seconds = std::to_string(clip.seconds);
    const std::string tone = std::to_string(clip.tone_hz);
    // Sound alone: the tone plus partials at 1.25 and 1.5 times it (440, 550 and 660 Hz for 440).
    // The mix is scaled by 0.55 ± 0.45, between 0.1 and 1.0 at 0.8 Hz. The peak is 0.45 + 0.25 +
    // 0.2 = 0.9, so the sound never clips.
    if (!clip.picture)
        return "-f lavfi -i \"aevalsrc=(0.45*sin(2*PI*" + tone + "*t)+0.25*sin(2*PI*" + tone +
               "*1.25*t)+0.2*sin(2*PI*" + tone + "*1.5*t))*(0.55+0.45*sin(2*PI*0.8*t)):s=22050:d=" + seconds + "\"";
    // With a picture there are two inputs: a 320 × 240 test pattern at 25 pictures a second and a
    // sine tone, both as long as the clip. ffmpeg takes its video and audio streams from them by
    // default.
    return "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + seconds + " -f lavfi -i sine=frequency=" + tone +
           ":sample_rate=22050:duration=" + seconds;
}

}

// H.263 video with MP3 sound, a key frame a second.
std::string make_flv_clip(const std::string& path, const FlvClip& clip)
{
    // -g is the most pictures from one key frame to the next. At 25 a second, the default of 25
    // gives one key frame a second.
    const std::string picture = " -c:v flv" + (clip.video_bitrate.empty() ? "" : " -b:v " + clip.video_bitrate) +
                                " -g " + std::to_string(clip.key_frame_every);
    // For a sound-only clip the video options are dropped, so no video codec is asked for.
    return run_ffmpeg(clip_sources(clip) + (clip.picture ? picture : "") + " -c:a libmp3lame -ar 22050 -b:a " +
                          clip.sound_bitrate + " -f flv",
                      path);
}

std::string make_windows_media_clip(const std::string& path, const FlvClip& clip)
{
    const std::string picture = " -c:v wmv2 -g " + std::to_string(clip.key_frame_every);
    return run_ffmpeg(clip_sources(clip) + (clip.picture ? picture : "") + " -c:a wmav2 -b:a " + clip.sound_bitrate +
                          " -f asf",
                      path);
}

std::string make_clock_clip(const std::string& path, int seconds)
{
    const std::string length = std::to_string(seconds);
    const std::string plane = ":size=320x240:rate=25:duration=" + length;
    // Only an exact lowercase ".flv" suffix after at least one other character picks FLV. "a.FLV",
    // "a.flv.tmp" and ".flv" itself give MP4.
    const bool flv = path.size() > 4 && path.compare(path.size() - 4, 4, ".flv") == 0;
    // The overlay's x is −W + W × t / length, worked out for each frame. With W = 320, the yellow
    // plane starts fully left of the picture, is at x = −160 halfway through so it covers the left
    // half, and covers the whole picture at the end.
    return run_ffmpeg("-f lavfi -i color=c=blue" + plane + " -f lavfi -i color=c=yellow" + plane +
                          " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + length +
                          " -filter_complex \"[0][1]overlay=x='-W+W*t/" + length + "':eval=frame[v]\"" +
                          " -map \"[v]\" -map 2 -g 5" +
                          (flv ? " -c:v flv -c:a libmp3lame -ar 22050 -b:a 64k -f flv"
                               : " -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 64k -movflags +faststart -f mp4"),
                      path);
}

std::string make_thumbnail(const std::string& path)
{
    // -frames:v 1 writes a single picture, in the format the path's extension selects.
    return run_ffmpeg("-f lavfi -i testsrc=size=120x90 -frames:v 1", path);
}

std::string make_plain_thumbnail(const std::string& path, const std::string& colour)
{
    return run_ffmpeg("-f lavfi -i color=c=" + colour + ":size=120x90 -frames:v 1", path);
}

std::string clips_feed(const std::vector<std::string>& clip_urls, const std::string& thumbnail_url)
{
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\">\n"
                       "<channel><title>Test feed</title><link>http://www.example.com/</link>"
                       "<description>site</description>\n";
    // Items are numbered from 1. Each item is typed video/x-flv, whatever format its clip has.
    for (std::size_t i = 0; i < clip_urls.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        feed += "<item><title>Clip " + n + "</title><link>http://www.example.com/watch?v=clip" + n + "</link>"
                "<description>Test picture number " + n + ".</description>"
                "<media:content url=\"" + clip_urls[i] + "\" type=\"video/x-flv\"/>"
                "<media:thumbnail url=\"" + thumbnail_url + "\" width=\"120\" height=\"90\"/></item>\n";
    }
    return feed + "</channel></rss>";
}

std::string one_clip_feed(const std::string& description, const std::string& clip_url,
                          const std::string& thumbnail_url)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\">\n"
           "<channel><title>Test feed</title><link>http://www.example.com/</link><description>site</description>\n"
           "<item><title>Test clip</title><link>http://www.example.com/watch?v=clip</link>"
           "<description>" + description + "</description>"
           "<media:content url=\"" + clip_url + "\" type=\"video/x-flv\"/>"
           "<media:thumbnail url=\"" + thumbnail_url + "\" width=\"120\" height=\"90\"/></item>\n</channel></rss>";
}

}
