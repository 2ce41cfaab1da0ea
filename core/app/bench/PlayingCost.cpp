// What playing costs: the program on a fresh profile, on the X server that
// xvfb-run starts for the run, over a feed site on 127.0.0.1 whose items play
// a 60 s 640 x 360 H.264 clip (made here with ffmpeg). Used as a user uses
// it: idle on the feed list it opens on; then the first row marked a
// favourite, which has its video fetched, and played from the favourites.
// Beside it, in the same run and on the same file: mpv showing the picture
// in software (its X11 output, no hardware decoding) and
// `ffplay -nodisp -autoexit` (sound only: without a display ffplay decodes no
// picture). Each is measured over the same span of its playing: its CPU time
// from /proc (its processes and their children, as % of one core) and its
// resident memory (mean and peak of one sample a second). Sound goes to each
// player's silent output. Run it through core/app/bench/playing-cost.

#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "components/common/feeddb/CppSQLite3DB.h"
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using app_testing::wait_until;

constexpr auto warm_up = 5s;        // after the first picture: buffers filled, windows laid out
constexpr auto span = 40s;          // measured, well inside the clip's 60 s
constexpr auto idle_settle = 5s;    // after the list came to rest and the start's refresh ended
constexpr auto idle_span = 20s;

// The video site's standard channels, which a fresh profile fetches at its start.
constexpr const char* channels_path = "/feeds/base/standardfeeds/";
constexpr const char* channels[] = {"most_popular",   "most_viewed",    "recently_featured", "most_discussed",
                                    "most_recent",    "most_responded", "top_favorites",     "top_rated"};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// 60 s of a moving test picture at 640 x 360 and 25 frames a second, H.264 with AAC sound in MP4.
bool make_clip(const std::string& path)
{
    return run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=60"
               " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset veryfast"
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
               "\" type=\"video/mp4\" duration=\"60\"/><media:thumbnail url=\"" + site.url("/thumb.jpg") +
               "\" width=\"130\" height=\"90\"/></media:group></item>\n";
    }
    return xml + "</channel></rss>";
}

// The process and every process below it.
std::vector<int> process_tree(int root)
{
    std::vector<std::pair<int, int>> parents;   // pid, parent
    std::error_code ignored;   // processes come and go while the folder is read
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        parents.emplace_back(std::stoi(name), parent);
    }
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

// User and system CPU seconds of one process (its threads included).
double cpu_seconds(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory of one process, MiB.
double resident_mib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

struct Cost {
    double cpu_percent = 0;   // of one core
    double mean_mib = 0;
    double peak_mib = 0;
};

// Samples the process tree of pid once a second for the span.
Cost measure(int pid, std::chrono::seconds length)
{
    const auto tree_cpu = [&](const std::vector<int>& tree) {
        double sum = 0;
        for (int p : tree) sum += cpu_seconds(p);
        return sum;
    };
    std::vector<int> tree = process_tree(pid);
    const double cpu_before = tree_cpu(tree);
    const auto start = std::chrono::steady_clock::now();
    Cost cost;
    int samples = 0;
    while (std::chrono::steady_clock::now() - start < length) {
        std::this_thread::sleep_for(1s);
        tree = process_tree(pid);
        double mib = 0;
        for (int p : tree) mib += resident_mib(p);
        cost.mean_mib += mib;
        cost.peak_mib = std::max(cost.peak_mib, mib);
        ++samples;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu_percent = 100 * (tree_cpu(tree) - cpu_before) / seconds;
    cost.mean_mib /= std::max(samples, 1);
    return cost;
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
constexpr app_testing::Screen::Point favourite_star{781, 43}, my_favorites{68, 41}, row_text{500, 110};

// The test picture's colours; vivid ones are not under the wash that dims what cannot play.
bool colourful(std::uint32_t p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}
bool vivid(std::uint32_t p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return std::max({r, g, b}) > 220 && std::max({r, g, b}) - std::min({r, g, b}) > 150;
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

private:
    app_testing::Screen& m_screen;
};

void print(const char* who, const Cost& cost)
{
    std::printf("  %-44s %7.1f %%   %7.1f / %7.1f MiB\n", who, cost.cpu_percent, cost.mean_mib, cost.peak_mib);
}

std::string log_of(const app_testing::FreshProfile& profile) { return plat::read_file(profile / "debug.log").bytes; }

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

    std::printf("a 60 s 640 x 360 H.264 clip with AAC sound; CPU as %% of one core over %lld s, "
                "resident memory mean / peak\n",
                static_cast<long long>(span.count()));
    Cost ours;
    {
        app_testing::FreshProfile profile;
        plat::ScopedEnvironment log{"STRIMO_DEBUG_LOG", (profile / "debug.log").c_str()};
        if (!plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                    FILTERS_MODULE, QUANDREL_MODULE}) ||
            !feed_testing::set_feed_settings(site.host(), std::nullopt)) {
            std::puts("the program's modules could not be registered");
            return 1;
        }
        app_testing::ProgramUnderTest program({}, profile / "err.txt");
        Window window(screen);
        const auto fail = [&](const char* what) {
            window.save("playing-cost-failed.png");
            std::printf("%s (see playing-cost-failed.png); the program's debug log ends:\n", what);
            const std::string all = log_of(profile);
            std::puts(all.substr(all.size() > 2000 ? all.size() - 2000 : 0).c_str());
            return 1;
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
        const Cost idle = measure(program.pid(), idle_span);
        window.save("playing-cost-idle.png");
        // The favourite mark fetches the item's video; the favourites list it, playable.
        window.click_at_rest(favourite_star, list);
        const auto fetched = [&] {
            CppSQLite3DB db;
            db.open((profile.data_folder() + "/Rss.db").c_str());
            return db.execScalar("select count(*) from rssitem where status = 1280") > 0;
        };
        if (!wait_until(fetched, 60s)) return fail("the favourite's video was not fetched");
        window.click_at_rest(my_favorites, tree);
        if (!wait_until([&] { return window.has(row_thumbnail, vivid) && window.at_rest(list); }, 20s))
            return fail("the favourites did not show the item");
        window.click_at_rest(row_text, list);
        const auto logged = [&](const char* line) { return log_of(profile).find(line) != std::string::npos; };
        if (!wait_until([&] { return logged("EVENT-duration") && logged("video window: draws the picture"); }, 20s))
            return fail("the row did not play with its picture");
        std::this_thread::sleep_for(warm_up);
        const Cost playing = measure(program.pid(), span);
        window.save("playing-cost-playing.png");
        screen.press(screen.main_window(), {XK_Alt_L, XK_x});
        program.wait(60s);
        print("Strimo, idle on the feed list", idle);
        print("Strimo, playing", playing);
        ours = playing;
    }
    const plat::ScopedEnvironment sound{"SDL_AUDIODRIVER", "dummy"};
    const struct {
        const char* who;
        std::vector<std::string> command;
    } players[] = {
        {"mpv --vo=x11 (picture in software)", {"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--ao=null", clip}},
        {"ffplay -nodisp -autoexit (sound only)", {"ffplay", "-nodisp", "-autoexit", clip}},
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
        std::printf("    Strimo playing / this: %.2f of its CPU\n", ours.cpu_percent / cost.cpu_percent);
    }
    return 0;
}
