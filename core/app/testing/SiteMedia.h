#pragma once
// For end-to-end tests: what a loopback video site serves, made by ffmpeg
// as the site's own are: FLV clips of the moving test picture with a tone
// (or the tone alone, as a podcast's episode), a still for a thumbnail, a feed that lists a clip. Each maker of a file writes the file and gives its
// bytes, or nothing when ffmpeg failed.

#include <string>
#include <vector>

namespace app_testing {

struct FlvClip {
    int seconds = 5;
    int tone_hz = 440;
    std::string video_bitrate;   // ffmpeg's default when empty
    std::string sound_bitrate = "64k";
    bool picture = true;   // false: sound alone
    int key_frame_every = 25;   // pictures from one key frame to the next, 25 to a second
};

std::string make_flv_clip(const std::string& path, const FlvClip& clip);
// The same picture and tone as Windows Media (ASF: WMV 2 picture, WMA 2
// sound; the sound alone for a ".wma").
std::string make_windows_media_clip(const std::string& path, const FlvClip& clip);
std::string make_thumbnail(const std::string& path);
// A still of one colour (ffmpeg's name or 0xRRGGBB), for a thumbnail.
std::string make_plain_thumbnail(const std::string& path, const std::string& colour);

// A clip whose picture tells its time: a yellow band grows over blue from
// the left edge and reaches the right one at the end. A key frame every
// fifth picture (a fifth of a second), with a tone. FLV (H.263, MP3) when
// the path ends in ".flv", else fast-start MP4 (H.264, AAC).
std::string make_clock_clip(const std::string& path, int seconds);

// A feed of items "Clip 1", "Clip 2", ... ("Test picture number <n>."), one
// for each video, all with the one thumbnail.
std::string clips_feed(const std::vector<std::string>& clip_urls, const std::string& thumbnail_url);

// A feed of one item, "Test clip", with its video and its thumbnail.
std::string one_clip_feed(const std::string& description, const std::string& clip_url,
                          const std::string& thumbnail_url);

}
