// Prints how long the main window takes to come up on an X display, timed from outside as a
// user sees it: from starting the program to the display mapping its window, and to the first
// pixels the program draws into it (the display's Damage extension reports them); beside the
// same for a bare Qt Widgets window of the same size and for one with a text box. Also the
// window's peak resident memory at its first frame and its resident memory once idle, and how
// long "quorvel --version" runs next to a bare QCoreApplication that prints a line.
//
// The baselines are programs of their own that link Qt only (bare_window.cpp, bare_version.cpp),
// so a ratio compares Quorvel with what any Qt program pays. The first text box of a program
// loads the font configuration, which is most of what the window with a text box pays beyond
// the bare one. Every start is a fresh process with a home folder of its own, empty, as on a new
// account; the programs take turns, so a change in the machine's load falls on all of them alike.
//
// Usage: bench_startup [--runs N] [OTHER_QUORVEL]
//   OTHER_QUORVEL: another build's program, measured in the same turns.
// Needs an X display with the Damage extension ("scripts/dev.sh bench" gives it a virtual one
// and a session bus, as a desktop has).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// A window that has not drawn within this has failed to start.
constexpr int kStartLimitMs = 10000;
// How long a window is left to settle before its idle memory is read: the program asks for the
// maker's page after its first frame, which loads the HTTP library.
constexpr int kSettleMs = 1000;

double nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The environment of the program's own, with a home folder of its own: the caller's settings
// folders are left out, so nothing of this account's own settings reaches the program.
std::vector<std::string> environmentWithHome(const QByteArray &home)
{
    static constexpr const char *kLeftOut[] = { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                                "XDG_CACHE_HOME=", "XDG_STATE_HOME=" };
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (std::none_of(std::begin(kLeftOut), std::end(kLeftOut),
                         [&text](const char *left) { return text.rfind(left, 0) == 0; }))
            entries.push_back(text);
    }
    entries.push_back("HOME=" + home.toStdString());
    return entries;
}

struct Child
{
    pid_t pid = -1;
    bool start(const std::vector<std::string> &arguments, const std::vector<std::string> &env,
               bool quiet)
    {
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (const std::string &entry : env)
            envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0)
            pid = -1;
        return pid > 0;
    }
    // The exit status, once it has ended.
    int wait()
    {
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        pid = -1;
        return status;
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
    ~Child() { stop(); }
};

// One line of /proc/PID/status in KiB ("VmHWM", "VmRSS"); 0 when it cannot be read.
double statusKiB(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

struct Figures
{
    QList<double> mapped, firstFrame, peakKiB, idleKiB;
};

// Watches the display for the window of one program: its top-level window's creation (a Damage
// object is made for it then, so that no pixel escapes), its mapping and its first drawing.
class DisplayWatch
{
public:
    bool open()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_query_extension_reply_t *damage =
            xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(m_connection,
                                            xcb_damage_query_version(m_connection, 1, 1), nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        sync();
        return true;
    }
    ~DisplayWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Starts `arguments` with an empty home and waits for its first frame; the times count from
    // the start. The program is left running for the caller, who reads its memory and stops it.
    bool measure(Child &child, const std::vector<std::string> &arguments, double &mapped,
                 double &firstFrame)
    {
        QTemporaryDir home;
        if (!home.isValid())
            return false;
        drain();
        const auto env = environmentWithHome(QFile::encodeName(home.path()));
        const double started = nowMs();
        if (!child.start(arguments, env, true))
            return false;
        mapped = firstFrame = -1;
        xcb_window_t window = XCB_NONE;
        pollfd display { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        while (firstFrame < 0) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const int type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                    if (!created->override_redirect && created->parent == m_root) {
                        xcb_damage_create(m_connection, xcb_generate_id(m_connection),
                                          created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        xcb_flush(m_connection);
                    }
                } else if (type == XCB_MAP_NOTIFY && window == XCB_NONE) {
                    const auto *shown = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    if (!shown->override_redirect && shown->event == m_root) {
                        window = shown->window;
                        mapped = nowMs() - started;
                    }
                } else if (type == m_damageEvent && window != XCB_NONE) {
                    if (reinterpret_cast<xcb_damage_notify_event_t *>(event)->drawable == window)
                        firstFrame = nowMs() - started;
                }
                free(event);
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            const int left = int(started + kStartLimitMs - nowMs());
            if (firstFrame < 0 && (left <= 0 || poll(&display, 1, left) < 0))
                return false;
        }
        return true;
    }

private:
    // Waits until the display has seen every request so far.
    void sync()
    {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Drops the events of earlier starts.
    void drain()
    {
        sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    int m_damageEvent = 0;
};

bool startWindow(DisplayWatch &watch, const std::vector<std::string> &arguments, Figures &figures)
{
    Child child;
    double mapped = 0;
    double firstFrame = 0;
    if (!watch.measure(child, arguments, mapped, firstFrame))
        return false;
    figures.mapped.append(mapped);
    figures.firstFrame.append(firstFrame);
    figures.peakKiB.append(statusKiB(child.pid, "VmHWM"));
    usleep(kSettleMs * 1000);
    figures.idleKiB.append(statusKiB(child.pid, "VmRSS"));
    return true;
}

// One whole run of a program that prints a line and ends: start to exit.
void runToEnd(const std::vector<std::string> &arguments, QList<double> &times)
{
    Child child;
    const double started = nowMs();
    if (!child.start(arguments, environmentWithHome(QByteArrayLiteral("/nonexistent")), true))
        return;
    const int status = child.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        times.append(nowMs() - started);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 11;
    std::string other;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            other = argv[i];
    }
    DisplayWatch watch;
    if (!std::getenv("DISPLAY") || !watch.open()) {
        std::fprintf(stderr,
                     "bench_startup: needs an X display with the Damage extension "
                     "(scripts/dev.sh bench gives it one)\n");
        return 2;
    }

    struct Window
    {
        const char *name;
        std::vector<std::string> arguments;
        Figures figures;
        int failed = 0;
    };
    std::vector<Window> windows = {
        { "bare Qt window", { BARE_WINDOW_PROGRAM, "bare" }, {} },
        { "with a text box", { BARE_WINDOW_PROGRAM }, {} },
        { "Quorvel", { QUORVEL_PROGRAM }, {} },
    };
    if (!other.empty())
        windows.push_back({ "other Quorvel", { other }, {} });
    QList<double> versionMs, otherVersionMs, coreMs;
    for (int run = 0; run < runs; ++run) {
        for (Window &window : windows) {
            if (!startWindow(watch, window.arguments, window.figures))
                ++window.failed;
        }
        // Runs of a millisecond or two, one after the other: the second finds the first's pages
        // warm, so the two builds take turns at going first.
        const bool otherFirst = !other.empty() && run % 2 == 1;
        if (otherFirst)
            runToEnd({ other, "--version" }, otherVersionMs);
        runToEnd({ QUORVEL_PROGRAM, "--version" }, versionMs);
        if (!other.empty() && !otherFirst)
            runToEnd({ other, "--version" }, otherVersionMs);
        runToEnd({ BARE_VERSION_PROGRAM }, coreMs);
    }

    std::printf("window start on the display, median of %d starts, each with an empty home:\n"
                "  %-16s %8s %12s %12s %12s\n",
                runs, "", "mapped", "first frame", "peak memory", "idle memory");
    for (const Window &window : windows) {
        std::printf("  %-16s %6.1f ms %9.1f ms %8.0f KiB %8.0f KiB", window.name,
                    median(window.figures.mapped), median(window.figures.firstFrame),
                    median(window.figures.peakKiB), median(window.figures.idleKiB));
        if (window.failed)
            std::printf("  (%d starts showed no window)", window.failed);
        std::printf("\n");
    }
    const Figures &text = windows[1].figures;
    for (std::size_t i = 2; i < windows.size(); ++i) {
        const Figures &ours = windows[i].figures;
        std::printf("  %s / window with a text box: mapped %.2f, first frame %.2f, peak memory "
                    "%.2f, idle memory %.2f\n",
                    windows[i].name, ratio(median(ours.mapped), median(text.mapped)),
                    ratio(median(ours.firstFrame), median(text.firstFrame)),
                    ratio(median(ours.peakKiB), median(text.peakKiB)),
                    ratio(median(ours.idleKiB), median(text.idleKiB)));
    }
    std::printf("start to exit, median of %d runs:\n", runs);
    std::printf("  quorvel --version:            %6.1f ms\n", median(versionMs));
    if (!other.empty())
        std::printf("  other quorvel --version:      %6.1f ms\n", median(otherVersionMs));
    std::printf("  bare QCoreApplication line:   %6.1f ms\n", median(coreMs));
    std::printf("  quorvel --version / bare: %.2f\n", ratio(median(versionMs), median(coreMs)));
    if (!other.empty())
        std::printf("  other quorvel --version / bare: %.2f\n",
                    ratio(median(otherVersionMs), median(coreMs)));
    return 0;
}
