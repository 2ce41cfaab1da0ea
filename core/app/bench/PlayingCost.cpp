// What playing costs: the program on a fresh profile, on the X server that
// xvfb-run starts for the run, over a feed site on 127.0.0.1 whose items play
// a 90 s 640 x 360 H.264 clip (made here with ffmpeg). Used as a user uses
// it: idle on the feed list it opens on; then a click on the first row's
// text, which plays it in the centre of the window, and a click on a channel
// of the tree, which sends the playing picture to the corner beside the
// feeds; then, started again, with the clip named on its command line.
// Each play counts only the debug log's lines written after the bench's own
// action, and each measured span is held to a playing clip: the picture
// differs between screenshots taken at its two ends (saved as
// playing-cost-*-start.png and -end.png), and the play neither ended nor
// failed meanwhile. Beside it, in the same run and on the same file: mpv
// showing the picture in software (its X11 output, no hardware decoding) and
// ffplay showing its picture. Each is measured over a span of the same
// length: its CPU time from /proc (its processes and their children, as % of
// one core) and its resident memory (mean and peak of one sample a second).
// Sound goes to each player's silent output. Run it through
// core/app/bench/playing-cost.

#include "core/app/bench/ProcessCost.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/script/testing/ModuleTesting.h"

#include <X11/keysym.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using app_bench::Cost;
using app_bench::measure;
using app_testing::wait_until;

constexpr auto warm_up = 5s;        // after the first picture: buffers filled, windows laid out
constexpr auto span = 20s;          // measured in each view; both fit in the clip's 90 s
constexpr auto idle_settle = 5s;    // after the list came to rest and the start's refresh ended
constexpr auto idle_span = 20s;

// The video site's standard channels, which a fresh profile fetches at its start.
constexpr const char* channels_path = "/feeds/base/standardfeeds/";
constexpr const char* channels[] = {"most_popular",   "most_viewed",    "recently_featured", "most_discussed",
                                    "most_recent",    "most_responded", "top_favorites",     "top_rated"};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// 90 s of a moving test picture at 640 x 360 and 25 frames a second, H.264 with AAC sound in MP4.
bool make_clip(const std::string& path)
{
    return run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=90"
               " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=90 -c:v libx264 -preset veryfast"
               " -pix_fmt yuv420p -b:v 800k -c:a aac -b:a 96k -movflags +faststart '" + path + "'");
}

bool make_thumbnail(const std::string& clip, const std::string& path)
{
    return run("ffmpeg -nostdin -hide_banner -loglevel error -y -ss 3 -i '" + clip +
               "' -vf scale=130:90 -frames:v 1 '" + path + "'");
}

// A channel of a few items, each with the thumbnail, so the list has rows to show.
std::string feed_of(const feed_testing::FeedSite& site)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Videos</title>"
                      "<link>http://www.example.com/</link><description>Today's clips</description>\n";
    for (int i = 0; i < 6; ++i) {
        const std::string id = std::to_string(i);
        xml += "<item><title>Test picture " + id + "</title><link>http://www.example.com/watch?v=" + id +
               "</link><description>A minute of moving test picture.</description><media:group>"
               "<media:content url=\"" + site.url("/media/clip.mp4?v=" + id) +
               "\" type=\"video/mp4\" duration=\"90\"/><media:thumbnail url=\"" + site.url("/thumb.jpg") +
               "\" width=\"130\" height=\"90\"/></media:group></item>\n";
    }
    return xml + "</channel></rss>";
}

// Another player, started as a child process with the run's environment.
class Player {
public:
    explicit Player(std::vector<std::string> args) : m_args(std::move(args))
    {
        std::vector<char*> argv;
        for (std::string& a : m_args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Player()
    {
        if (m_pid == 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    int pid() const { return m_pid; }

private:
    std::vector<std::string> m_args;
    pid_t m_pid = 0;
};

// Where things are in the 1024 x 768 main window of a fresh profile.
struct Place {
    app_testing::Screen::Point at;
    app_testing::Screen::Size size;
};
constexpr Place everything{{0, 0}, {1024, 768}};
constexpr Place tree{{0, 25}, {180, 200}};
constexpr Place list{{200, 25}, {625, 210}};
constexpr Place row_thumbnail{{278, 84}, {60, 1}};   // of the list's first row
constexpr app_testing::Screen::Point row_text{500, 110}, my_subscriptions{81, 113};

// The thumbnail's colours.
bool colourful(std::uint32_t p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}

// The program's main window, as the user sees it.
class Window {
public:
    explicit Window(app_testing::Screen& screen) : m_screen(screen) {}
    bool shown()
    {
        const auto w = m_screen.main_window();
        return m_screen.viewable(w) && m_screen.size(w).width >= 1024;
    }
    bool has(Place place, bool (*test)(std::uint32_t))
    {
        return m_screen.count(m_screen.main_window(), place.at, place.size, test) > 0;
    }
    bool at_rest(Place place) { return m_screen.at_rest(m_screen.main_window(), place.at, place.size); }
    // Clicks once, where the place around the point has come to rest.
    void click_at_rest(app_testing::Screen::Point at, Place rest)
    {
        wait_until([&] { return at_rest(rest); }, 20s);
        m_screen.click(m_screen.main_window(), at);
    }
    void save(const std::string& name) { m_screen.save(m_screen.main_window(), app_testing::artifact_path(name)); }
    std::vector<std::uint32_t> pixels() { return m_screen.pixels(m_screen.main_window(), everything.at, everything.size); }

private:
    app_testing::Screen& m_screen;
};

void print(const char* who, const Cost& cost)
{
    std::printf("  %-44s %7.1f %%   %7.1f / %7.1f MiB\n", who, cost.cpu_percent, cost.mean_mib, cost.peak_mib);
}

// The debug log from an offset on: what the program wrote after one action of the bench.
class LogSince {
public:
    explicit LogSince(std::string path) : m_path(std::move(path)), m_from(plat::read_file(m_path).bytes.size()) {}
    std::string text() const
    {
        const std::string all = plat::read_file(m_path).bytes;
        return all.size() > m_from ? all.substr(m_from) : std::string();
    }
    bool holds(const char* line) const { return text().find(line) != std::string::npos; }

private:
    std::string m_path;
    std::size_t m_from;
};

// Pixels that differ between two shots of the window: a playing clip's
// picture changes tens of thousands in a span; the bar's clock alone, a few hundred.
constexpr std::ptrdiff_t moving_picture = 2000;

// One measured span of a play in a view: screenshots at its ends, and the
// clip still playing and its picture moving across it. Empty when it did not.
std::optional<Cost> measure_playing(Window& window, int pid, const LogSince& log, const std::string& name)
{
    window.save("playing-cost-" + name + "-start.png");
    const std::vector<std::uint32_t> first = window.pixels();
    const Cost cost = measure(pid, span);
    window.save("playing-cost-" + name + "-end.png");
    const std::vector<std::uint32_t> last = window.pixels();
    std::ptrdiff_t changed = 0;
    for (std::size_t i = 0; i < std::min(first.size(), last.size()); ++i) changed += first[i] != last[i];
    const std::string text = log.text();
    for (const char* end : {"EVENT-playcomplete", "EVENT-stop", "EVENT-graph failed", "EVENT-pause"})
        if (text.find(end) != std::string::npos) {
            std::printf("%s: the play told %s within the span\n", name.c_str(), end);
            return std::nullopt;
        }
    if (changed < moving_picture) {
        std::printf("%s: the picture did not move across the span (%td pixels changed)\n", name.c_str(), changed);
        return std::nullopt;
    }
    return cost;
}

std::string log_tail(const app_testing::FreshProfile& profile)
{
    const std::string all = plat::read_file(profile / "debug.log").bytes;
    return all.substr(all.size() > 2000 ? all.size() - 2000 : 0);
}

// The program started on a fresh profile with args, its modules registered and the site set.
struct Session {
    app_testing::FreshProfile profile;
    plat::ScopedEnvironment log{"STRIMO_DEBUG_LOG", (profile / "debug.log").c_str()};
    std::optional<app_testing::ProgramUnderTest> program;

    bool start(const feed_testing::FeedSite& site, std::vector<std::string> args)
    {
        if (!plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                    FILTERS_MODULE, QUANDREL_MODULE}) ||
            !feed_testing::set_feed_settings(site.host(), std::nullopt))
            return false;
        program.emplace(std::move(args), profile / "err.txt");
        return program->started();
    }
    std::string log_path() const { return profile / "debug.log"; }
};

struct Figures {
    Cost idle, centred, corner;
    std::optional<Cost> command_line;   // none when the play did not hold across the span
};

// Idle on the feed list, then a row played from a click on its text in the
// centre, then in the corner beside the channel the tree opens.
bool play_from_the_list(app_testing::Screen& screen, const feed_testing::FeedSite& site, Figures& figures)
{
    Session session;
    if (!session.start(site, {})) {
        std::puts("the program could not be started with its modules registered");
        return false;
    }
    Window window(screen);
    const auto fail = [&](const std::string& what) {
        window.save("playing-cost-failed.png");
        std::printf("%s (see playing-cost-failed.png); the program's debug log ends:\n%s\n", what.c_str(),
                    log_tail(session.profile).c_str());
        return false;
    };
    if (!wait_until([&] { return window.shown(); }, 120s)) return fail("the main window did not open");
    // Idle on the channel the program opens on, once its rows are shown and
    // at rest and the start's refresh has fetched every channel.
    const auto all_fetched = [&] {
        const std::vector<std::string> asked = site.requests();
        return std::all_of(std::begin(channels), std::end(channels), [&](const char* name) {
            return std::any_of(asked.begin(), asked.end(), [&](const std::string& request) {
                return request.starts_with(std::string(channels_path) + name);
            });
        });
    };
    if (!wait_until([&] { return window.has(row_thumbnail, colourful) && all_fetched(); }, 120s) ||
        !wait_until([&] { return window.at_rest(everything); }, 30s))
        return fail("the feed list did not come to rest");
    std::this_thread::sleep_for(idle_settle);
    figures.idle = measure(session.program->pid(), idle_span);
    window.save("playing-cost-idle.png");

    const LogSince played(session.log_path());
    window.click_at_rest(row_text, list);
    if (!wait_until([&] { return played.holds("EVENT-duration") && played.holds("video window: draws the picture"); },
                    60s))
        return fail("the row did not play with its picture");
    std::this_thread::sleep_for(warm_up);
    const std::optional<Cost> centred = measure_playing(window, session.program->pid(), played, "centre");
    if (!centred) return fail("the centred play was not measured");
    figures.centred = *centred;

    const LogSince cornered(session.log_path());
    window.click_at_rest(my_subscriptions, tree);
    if (!wait_until([&] { return cornered.holds("tree: a click on \"My Subscriptions\""); }, 20s) ||
        !wait_until([&] { return window.at_rest(tree); }, 20s))
        return fail("the picture did not go to the corner");
    std::this_thread::sleep_for(warm_up);
    const std::optional<Cost> corner = measure_playing(window, session.program->pid(), played, "corner");
    if (!corner) return fail("the play in the corner was not measured");
    figures.corner = *corner;
    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    session.program->wait(60s);
    return true;
}

// The clip named on the command line, which plays as the program starts.
bool play_from_the_command_line(app_testing::Screen& screen, const feed_testing::FeedSite& site,
                                const std::string& clip, Figures& figures)
{
    Session session;
    if (!session.start(site, {clip})) {
        std::puts("the program could not be started with its modules registered");
        return false;
    }
    Window window(screen);
    const LogSince played(session.log_path());
    if (!wait_until([&] { return window.shown(); }, 120s) ||
        !wait_until([&] { return played.holds("EVENT-duration") && played.holds("video window: draws the picture"); },
                    60s)) {
        window.save("playing-cost-failed.png");
        std::printf("the clip on the command line did not play; the program's debug log ends:\n%s\n",
                    log_tail(session.profile).c_str());
        return false;
    }
    std::this_thread::sleep_for(warm_up);
    figures.command_line = measure_playing(window, session.program->pid(), played, "command-line");
    if (!figures.command_line)
        std::printf("  (see playing-cost-command-line-*.png); the program's debug log ends:\n%s\n",
                    log_tail(session.profile).c_str());
    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    session.program->wait(60s);
    return true;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!app_testing::program_path()) {
        std::puts("STRIMO_EXE names no program");
        return 1;
    }
    app_testing::Screen screen;
    if (!screen.open()) {
        std::puts("no X server: run under xvfb-run");
        return 1;
    }
    plat::TempFolder media;
    const std::string clip = media / "clip.mp4";
    if (!make_clip(clip) || !make_thumbnail(clip, media / "thumb.jpg")) {
        std::puts("ffmpeg did not make the clip");
        return 1;
    }
    feed_testing::FeedSite site;
    site.serve("/thumb.jpg", plat::read_file(media / "thumb.jpg").bytes, "image/jpeg");
    site.serve("/media/clip.mp4", plat::read_file(clip).bytes, "video/mp4");
    const std::string feed = feed_of(site);
    for (const char* name : channels) site.serve(std::string(channels_path) + name, feed);

    std::printf("a 90 s 640 x 360 H.264 clip with AAC sound; CPU as %% of one core over %lld s, "
                "resident memory mean / peak\n",
                static_cast<long long>(span.count()));
    Figures ours;
    if (!play_from_the_list(screen, site, ours) || !play_from_the_command_line(screen, site, clip, ours)) return 1;
    print("Strimo, idle on the feed list", ours.idle);
    print("Strimo, a row played, centred", ours.centred);
    print("Strimo, a row played, in the corner", ours.corner);
    if (ours.command_line) print("Strimo, the clip from the command line", *ours.command_line);
    else std::printf("  %-44s not measured: it did not play across the span\n", "Strimo, the clip from the command line");

    const plat::ScopedEnvironment sound{"SDL_AUDIODRIVER", "dummy"};
    const struct {
        const char* who;
        std::vector<std::string> command;
    } players[] = {
        {"mpv --vo=x11 (picture in software)", {"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--ao=null", clip}},
        {"ffplay (picture shown)", {"ffplay", "-autoexit", "-loglevel", "error", clip}},
    };
    for (const auto& p : players) {
        const Player player(p.command);
        if (player.pid() == 0) {
            std::printf("  %-44s not found\n", p.who);
            continue;
        }
        std::this_thread::sleep_for(warm_up);
        const Cost cost = measure(player.pid(), span);
        print(p.who, cost);
        std::printf("    Strimo / this: CPU centred %.2f, in the corner %.2f", ours.centred.cpu_percent / cost.cpu_percent,
                    ours.corner.cpu_percent / cost.cpu_percent);
        if (ours.command_line) std::printf(", from the command line %.2f", ours.command_line->cpu_percent / cost.cpu_percent);
        std::printf("; resident memory centred %.2f\n", ours.centred.mean_mib / cost.mean_mib);
    }
    return ours.command_line ? 0 : 1;
}
