/*
 * Starts programs under test on a private X server and observes them from outside: by process id,
 * window, log files, captured output and screen pixels. The suite opens one server and one lasting
 * connection, and each test gets its own folders and environment, which launched children inherit
 * through fork. The install helpers fill a folder with the program and its pages, a Launched then
 * runs it, and the wait helpers poll until a log, view, window or pixel shows the expected state.
 * Launchers started through the fixture append to the same output file, so readers tell them apart
 * by pid. The environment must be set up before a launch, because a running child keeps the one it
 * was given.
 */
#include "hovlanFixture.h"

#include "fakeSteam/fakeSteamLibrary.h"
#include "support/TestXvfb.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/net/TestChildProcess.h"
#include "support/testWait.h"
#include "testPaths.h"
#include "updaterServices.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Shared by the tests of the suite: set in SetUpTestSuite, cleared in TearDownTestSuite. keepAlive
// is held only for its connection; the helpers below open and close connections of their own.
TestXvfb *server = nullptr;
Display *keepAlive = nullptr;

// False when the source cannot be opened or the target cannot be written. An empty source also
// gives false, because inserting a buffer that yields no characters sets the output stream's
// failbit.
bool copy_file(const std::string &from, const std::string &to, mode_t mode)
{
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  // Closing flushes, so a late write error, such as a full disk, is still seen by the test of out
  // below.
  out.close();
  return in && out && chmod(to.c_str(), mode) == 0;
}

// Windows come and go while the tree is walked: their errors are expected, not fatal.
int ignore_x_error(Display *, XErrorEvent *)
{
  // Xlib ignores the value. What matters is returning at all, since the default handler would end
  // the test process.
  return 0;
}

// Searches depth first from the given window and returns the first match, or 0. A window that
// carries the pid but is neither viewable nor has hints does not end the search: its children are
// still looked at.
unsigned long find_window(Display *display, Window window, Atom pidAtom, pid_t pid)
{
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data)
  {
    // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit systems, so the value
    // must be read as unsigned long rather than as a 32-bit integer.
    const bool match = count == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid;
    XFree(data);
    XWindowAttributes attributes;
    // Only the shown top-level window counts (GTK has hidden helper windows with the same id).
    if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
      return window;
    XWMHints *hints = match ? XGetWMHints(display, window) : nullptr;
    if (hints)
    {
      XFree(hints);
      return window; // an iconified top-level window is unmapped but has its hints
    }
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  unsigned long found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &n))
  {
    for (unsigned i = 0; i < n && !found; ++i) found = find_window(display, children[i], pidAtom, pid);
    if (children) XFree(children);
  }
  return found;
}

// What the screen shows of the window's inside from (x, y) on, at most width by height pixels; null
// while the window is not on the screen. From the screen, not the window: the page view draws into
// windows of its own.
XImage *on_screen(Display *display, Window window, int x, int y, int width, int height)
{
  // The caller owns the returned image and must free it with XDestroyImage. A rectangle reaching
  // past the screen's edge makes the server refuse the request, which also ends as null because
  // the suite's error handler lets the call return.
  XWindowAttributes a;
  Window child;
  int left = 0, top = 0;
  if (!XGetWindowAttributes(display, window, &a) || a.width < 4 || a.height < 4 ||
      !XTranslateCoordinates(display, window, a.root, 0, 0, &left, &top, &child))
    return nullptr;
  // Subtracting from the window's size, instead of adding x to width, lets callers pass INT_MAX
  // for "all of it" without overflow. In a window 800 wide, x = 10 and width = INT_MAX give 790.
  width = std::min(width, a.width - x);
  height = std::min(height, a.height - y);
  if (width <= 0 || height <= 0) return nullptr;
  return XGetImage(display, a.root, left + x, top + y, width, height, AllPlanes, ZPixmap);
}

// The pixel of the image as 0xRRGGBB (the server's screen has 8 bits a channel).
uint32_t rgb_at(XImage *image, int x, int y)
{
  const unsigned long pixel = XGetPixel(image, x, y);
  uint32_t rgb = 0;
  for (const unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask})
  {
    // The shift is the position of the mask's lowest set bit. With masks 0xff0000, 0xff00 and
    // 0xff, the pixel 0x336699 is shifted by 16, 8 and 0, and rgb grows from 0x33 to 0x3366 to
    // 0x336699.
    int shift = 0;
    while (mask && !((mask >> shift) & 1)) shift++;
    rgb = rgb << 8 | uint32_t(((pixel & mask) >> shift) & 0xff);
  }
  return rgb;
}
} // namespace

Launched::Launched(const std::string &program, const std::vector<std::string> &args,
                   const std::string &output, const std::vector<std::string> &env, bool asNobody,
                   TestInstances instances)
{
  if (instances == TestInstances::afterEarlierEnded)
  {
    // This wait comes before the fork, so the new program does not find an earlier instance to
    // step aside for. If one still runs, the test is marked failed but the program is started all
    // the same.
    const std::string running = testAwaitEarlierInstances(program, env);
    if (!running.empty()) ADD_FAILURE() << running;
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Taken before the fork, so that the child can compare it with its parent's id.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0)
  {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after the prctl call. If the test ended
    // between fork and prctl, the child already has another parent and must leave by itself.
    if (getppid() != parent) _exit(126);
    // Append mode lets several programs share one output file without overwriting each other's
    // lines. If the file cannot be opened, the child keeps the test's own output.
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0)
    {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // putenv stores the pointer, not a copy. The strings belong to env, which stays alive in the
    // child until exec copies the environment.
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    // The user id goes last: once it is given up, the process may no longer change its groups.
    // Exit code 125 marks a failure here, 126 a lost parent and 127 a program that could not be
    // executed.
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    std::vector<char *> raw;
    // These pointers lead into argv's strings, so argv must not change between here and execvp.
    // The null entry ends the list, as exec requires.
    for (std::string &a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // A name without a slash, such as "unshare", is looked up in PATH.
    execvp(raw[0], raw.data());
    _exit(127);
  }
}

Launched::~Launched()
{
  // A status other than -1 means the child has been reaped. Its pid may then belong to another
  // process, so it must not be signalled.
  if (pid_ > 0 && status_ == -1)
  {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int Launched::wait(int ms)
{
  // A child can be reaped only once, so the status is kept and later calls answer from it.
  if (status_ != -1) return status_;
  testWaitFor(ms,
              [&]
              {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
                status_ = status;
                return true;
              });
  return status_;
}

bool Launched::running()
{
  // Not a pure query: it goes through wait, so it may reap an ended program and store its status.
  return wait(0) == -1;
}

void HovlanTest::SetUpTestSuite()
{
  server = new TestXvfb();
  ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
  server->use();
  // The server ends when its last client leaves (-terminate): the suite stays connected throughout.
  XSetErrorHandler(&ignore_x_error);
  // A null name takes the display from the DISPLAY variable, as do the later XOpenDisplay calls,
  // so the server has to be chosen before this point.
  keepAlive = XOpenDisplay(nullptr);
  ASSERT_NE(keepAlive, nullptr);
  ASSERT_TRUE(server->startWindowManager()) << "openbox did not start";
}

void HovlanTest::TearDownTestSuite()
{
  // Null when the set-up stopped before connecting. The connection is closed while the server
  // object still exists.
  if (keepAlive) XCloseDisplay(keepAlive);
  keepAlive = nullptr;
  delete server;
  server = nullptr;
}

void HovlanTest::SetUp()
{
  ASSERT_NE(server, nullptr);
  // Nothing the launcher, its page or the programs it starts write reaches the user's real folders.
  const std::pair<const char *, const char *> folders[] = {{"XDG_RUNTIME_DIR", "runtime"},
                                                           {"HOME", "home"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_CACHE_HOME", "cache"}};
  for (const auto &[name, folder] : folders)
  {
    mkdir(temp_.file(folder).c_str(), 0700);
    // The objects are kept in env_ for the fixture's lifetime. As env_ is declared after temp_, it
    // is destroyed first, so the variables are dealt with before the folder object goes.
    env_.push_back(std::make_unique<ScopedEnv>(name, temp_.file(folder).c_str()));
  }
  // The app page starts a download at once: every service of the deployment is a loopback port where
  // nothing listens (a test may name its own services through the environment), and the BitTorrent
  // session maps no ports and looks for no peers on the local network.
  std::string deployment;
  for (const char *host :
       {"auth_host", "api_host", "purchase_host", "web_host", "package_master_host", "cdn_config_host",
        "launcher_update_host", "statsd_host", "event_log_host", "dht_router"})
    deployment += std::string(host) + ":t=\"127.0.0.1:1\"\n";
  deployment += "crash_submit_url:t=\"https://127.0.0.1:1/submit\"\nfailback_ip:t=\"127.0.0.1\"\n"
                "port_mapping:t=\"off\"\nlocal_discovery:t=\"off\"\n";
  test_files::write_file(temp_.file("deployment.blk"), deployment);
  env_.push_back(std::make_unique<ScopedEnv>("VORNAK_DEPLOYMENT_FILE", temp_.file("deployment.blk").c_str()));
  // Makes the calls of the library from installSteam appear in the captured output, where
  // steamCalls reads them.
  env_.push_back(std::make_unique<ScopedEnv>(kFakeSteamEcho, "1"));
}

void HovlanTest::TearDown()
{
  if (HasFailure()) printf("Launcher output:\n%s\n", output().c_str());
}

std::string HovlanTest::installLauncher(const std::string &name, const std::string &link)
{
  const std::string folder = temp_.file(name);
  // The result is not checked, so a folder that already exists is simply used.
  mkdir(folder.c_str(), 0755);
  const std::string program = folder + "/hovlan";
  // Links point at the program in the folder named "app", so a test must call
  // installLauncher("app") before it asks for a link. A symbolic link would be made even without
  // its target, while a hard link would fail.
  const std::string first = temp_.file("app/hovlan");
  bool ok;
  // Any link value other than "hard" or "soft" gives a copy. That branch returns directly because
  // installLauncherIn installs the pages itself.
  if (link == "hard")
    ok = ::link(first.c_str(), program.c_str()) == 0;
  else if (link == "soft")
    ok = symlink(first.c_str(), program.c_str()) == 0;
  else
    return installLauncherIn(folder);
  EXPECT_TRUE(ok) << program;
  installPages(folder);
  return program;
}

std::string HovlanTest::installLauncherIn(const std::string &folder)
{
  const std::string program = folder + "/hovlan";
  EXPECT_TRUE(copy_file(kHovlanBinary, program, 0755)) << program;
  installPages(folder);
  return program;
}

void HovlanTest::installPages(const std::string &folder)
{
  // The web-process extension comes beside the program, as an installation has it: a launcher run as
  // another user may not be able to reach the build folder.
  EXPECT_TRUE(installBuild(folder, "pages"));
}

bool HovlanTest::installBuild(const std::string &folder, const std::string &component)
{
  // Beside the folder, not in it: the folder holds what the install made and nothing else.
  const std::string log = folder + ".install.log";
  std::error_code ec;
  // An error here is not reported on its own; the install step that follows is what decides the
  // result.
  std::filesystem::create_directories(folder, ec);
  std::vector<std::string> argv{kCmakeProgram, "--install", kBuildDir, "--prefix", folder};
  // Without a component, cmake installs everything the build has install rules for.
  if (!component.empty()) argv.insert(argv.end(), {"--component", component});
  const int status = testRunProgram(argv, log);
  EXPECT_EQ(status, 0) << test_files::read_file(log);
  return status == 0;
}

void HovlanTest::installProbedPages(const std::string &folder)
{
  // Overwrites the scapp.zip that installPages put there, so it has to run after it.
  EXPECT_TRUE(copy_file(kProbedScappZip, folder + "/scapp.zip", 0644));
}

void HovlanTest::installGame(UpdaterServices &services, const std::vector<int> &versions,
                             const std::string &project)
{
  // A version is published only after the one before has been installed. With {1, 2} the second
  // run therefore finds the files of version 1 and updates them, rather than installing into an
  // empty folder.
  for (const int version : versions)
  {
    ASSERT_TRUE(services.publish(version)) << services.problem;
    UpdaterRun install(services, {"-p", project, "-f", services.gameFolder()});
    ASSERT_EQ(install.wait(), 0) << install.output();
  }
}

std::string HovlanTest::installLauncherWithGame(const UpdaterServices &services, const std::string &settings)
{
  const std::string program = installLauncherIn(services.gameFolder());
  installProbedPages(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), settings);
  return program;
}

void HovlanTest::installSteam(const std::string &programPath)
{
  // The path must contain a slash: "/tmp/a/hovlan" gives "/tmp/a".
  const std::string folder = programPath.substr(0, programPath.rfind('/'));
  EXPECT_TRUE(copy_file(kFakeSteam, folder + "/libsteam_api.so", 0755)) << folder;
}

std::unique_ptr<Launched> HovlanTest::start(const std::string &program, const std::vector<std::string> &args,
                                            const std::vector<std::string> &env)
{
  return std::make_unique<Launched>(program, args, temp_.file("output.txt"), env);
}

std::unique_ptr<Launched> HovlanTest::startBeside(const std::string &program, const std::vector<std::string> &args,
                                                  const std::vector<std::string> &env)
{
  return std::make_unique<Launched>(program, args, temp_.file("output.txt"), env, false,
                                    TestInstances::besideEarlier);
}

std::string HovlanTest::waitEnded(const std::string &program, int ms)
{
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  return testWaitInstancesEnded(program, runtime ? runtime : "", ms);
}

std::vector<std::string> HovlanTest::logFiles(const std::string &programPath)
{
  std::vector<std::string> names;
  const std::string folder = programPath.substr(0, programPath.rfind('/')) + "/.launcher_log";
  // A folder that does not exist yet gives an empty list, so callers can poll before the launcher
  // has written anything.
  if (DIR *d = opendir(folder.c_str()))
  {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string HovlanTest::logOf(const std::string &programPath, pid_t pid)
{
  const std::string folder = programPath.substr(0, programPath.rfind('/')) + "/.launcher_log/";
  // The underscore keeps pids apart that end in the same digits: "_12.txt" does not match a log
  // ending in "_112.txt".
  const std::string suffix = "_" + std::to_string(pid) + ".txt";
  for (const std::string &name : logFiles(programPath))
    if (name.ends_with(suffix)) return test_files::read_file(folder + name);
  return std::string();
}

bool HovlanTest::waitLog(const std::string &programPath, pid_t pid, const std::string &text, int ms)
{
  // The whole log is read again on each try, so text written before the call counts as well.
  return testWaitFor(ms, [&] { return logOf(programPath, pid).find(text) != std::string::npos; });
}

std::vector<PageView> HovlanTest::pageViews(const std::string &programPath, pid_t pid)
{
  return page_views(logOf(programPath, pid));
}

bool HovlanTest::waitViews(const std::string &programPath, pid_t pid,
                           const std::function<bool(const std::vector<PageView> &)> &test, PageView &last,
                           int ms)
{
  return testWaitFor(ms,
                     [&]
                     {
                       const std::vector<PageView> views = pageViews(programPath, pid);
                       // Updated before the test is asked, so after a timeout last still holds the
                       // newest view read. It stays untouched while there are no views. The test
                       // gets the full list each time, not only what is new.
                       if (!views.empty()) last = views.back();
                       return test(views);
                     });
}

std::string HovlanTest::selfUpdaterLogs(const std::string &folder)
{
  std::string text;
  std::error_code ec;
  // With an error code the iterator of a missing folder is simply at its end, and the result is
  // empty. The files come in directory order, which is unspecified, so callers should not rely on
  // which log comes first.
  for (const auto &entry : std::filesystem::directory_iterator(folder + "/.pravel_logs", ec))
    text += test_files::read_file(entry.path());
  return text;
}

std::string HovlanTest::output() const
{
  return test_files::read_file(temp_.file("output.txt"));
}

std::vector<std::string> HovlanTest::steamCalls(pid_t pid) const
{
  return echoed_steam_calls(output(), pid);
}

unsigned long HovlanTest::windowOf(pid_t pid)
{
  Display *display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const unsigned long w =
      find_window(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False), pid);
  XCloseDisplay(display);
  return w;
}

unsigned long HovlanTest::waitWindow(pid_t pid, int ms)
{
  unsigned long w = 0;
  testWaitFor(ms, [&] { return (w = windowOf(pid)) != 0; });
  return w;
}

std::string HovlanTest::xprop(unsigned long window, const std::string &property)
{
  std::string out;
  // Error messages are merged into the answer, so a window that has gone yields xprop's complaint
  // instead of an empty string. The result is empty if the command could not be started.
  const std::string command = "xprop -id " + std::to_string(window) + " " + property + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  char line[512];
  while (p && fgets(line, sizeof(line), p)) out += line;
  if (p) pclose(p);
  return out;
}

void HovlanTest::closeWindow(unsigned long window)
{
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Built as the window manager protocol lays it down: format 32 selects the long values, the
  // first naming the request and the second the time. This only asks; the program decides when, or
  // whether, it closes.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client has selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

bool HovlanTest::pressKeys(unsigned long window, const std::vector<std::string> &keys)
{
  // Real key presses (XTEST) reach the focused window; events sent to a window are ignored by GTK.
  std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "--delay", "100"};
  // The keys follow the focus command in the same xdotool run. Its --sync option waits until the
  // window has the focus, so the first key does not go elsewhere, and the delay sets the keys 100
  // ms apart.
  argv.insert(argv.end(), keys.begin(), keys.end());
  return testRunProgram(argv) == 0;
}

bool HovlanTest::screenshot(const std::string &name)
{
  // From the screen: the page view draws into windows of its own.
  return testRunProgram({"import", "-window", "root", screenshot_path(name)}) == 0;
}

double HovlanTest::meanGrey(const std::string &png)
{
  // Failure counts as white, so that screenshotPainted, which waits for a mean below 0.5, takes an
  // unreadable picture as not painted and tries again.
  double mean = 1;
  FILE *p =
      popen(("convert '" + png + "' -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null").c_str(), "r");
  if (p && fscanf(p, "%lf", &mean) != 1) mean = 1;
  if (p) pclose(p);
  return mean;
}

bool HovlanTest::screenshotPainted(const std::string &name, int ms)
{
  // A loaded machine may take seconds to paint the page: the screenshot is taken again until it has.
  return testWaitFor(ms, [&] { return screenshot(name) && meanGrey(screenshot_path(name)) < 0.5; });
}

bool HovlanTest::waitDrawn(unsigned long window, int ms)
{
  Display *display = XOpenDisplay(nullptr);
  if (!display) return false;
  const bool drawn = testWaitFor(ms,
                                 [&]
                                 {
                                   // INT_MAX asks for the whole inside; on_screen cuts it to the
                                   // window's size.
                                   XImage *image = on_screen(display, window, 0, 0, INT_MAX, INT_MAX);
                                   if (!image) return false;
                                   const unsigned long first = XGetPixel(image, 0, 0);
                                   bool more = false;
                                   // Looks at every fourth pixel of every fourth row and stops at
                                   // the first that differs from the corner. An 800 by 600 window
                                   // needs at most 200 * 150 = 30000 samples, but a detail
                                   // narrower than 4 pixels can fall between them.
                                   for (int y = 0; y < image->height && !more; y += 4)
                                     for (int x = 0; x < image->width && !more; x += 4)
                                       more = XGetPixel(image, x, y) != first;
                                   XDestroyImage(image);
                                   return more;
                                 });
  XCloseDisplay(display);
  return drawn;
}

::testing::AssertionResult HovlanTest::screenshotOf(unsigned long window, const PageView &view,
                                                    const std::string &name, int ms)
{
  unlink(screenshot_path(name).c_str());
  Display *display = XOpenDisplay(nullptr);
  if (!display) return ::testing::AssertionFailure() << "no connection to the X server";
  std::optional<uint32_t> marker;
  const bool shown = testWaitFor(ms,
                                 [&]
                                 {
                                   XImage *image =
                                       on_screen(display, window, kViewMarkerX, kViewMarkerY, 1, 1);
                                   // Cleared on each try, so the failure message describes the
                                   // last one: an empty marker means that the window could not be
                                   // read from the screen then.
                                   marker.reset();
                                   if (!image) return false;
                                   marker = rgb_at(image, 0, 0);
                                   XDestroyImage(image);
                                   return marker_shows(*marker, view);
                                 });
  XCloseDisplay(display);
  if (!shown) return ::testing::AssertionFailure() << name << ": " << view_not_shown(view, marker, ms);
  // A later frame may show a later view by now, never an earlier one.
  if (!screenshot(name)) return ::testing::AssertionFailure() << name << ": the screenshot failed";
  return ::testing::AssertionSuccess();
}

std::string screenshot_path(const std::string &name)
{
  return std::string(kScreenshotDir) + "/" + name + ".png";
}

std::vector<std::string> read_only_folder_command(const std::string &folder,
                                                  const std::vector<std::string> &command)
{
  // After -c and the script, sh takes the next argument as $0 and the rest as "$@": here the
  // folder and the command. Two mounts are needed because a plain bind mount takes over the
  // source's write access, and the remount then makes it read-only. Private propagation keeps both
  // mounts out of other namespaces, and the && chain starts the command only if both succeeded.
  std::vector<std::string> args{"-m",
                                "--propagation",
                                "private",
                                "/bin/sh",
                                "-c",
                                "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                folder};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

std::vector<pid_t> processes_of(const std::string &program)
{
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec))
  {
    const std::string name = entry.path().filename();
    // Only entries made of digits are processes; the check also keeps std::stoi below from meeting
    // other text.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    // A process that has ended or may not be inspected gives an empty path and is passed over. The
    // kernel reports the resolved path, so a program given through a symbolic link does not match,
    // nor does a file deleted since its start, which gets " (deleted)" appended.
    if (std::filesystem::read_symlink(entry.path() / "exe", linkError).string() == program)
      pids.push_back(pid_t(std::stoi(name)));
  }
  return pids;
}

std::string agent_logs(const std::string &agentFolder)
{
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(agentFolder + "/.vnagent_log", ec))
    files.push_back(entry.path());
  // Dated names: in the order the agents started.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string &file : files) text += test_files::read_file(file);
  return text;
}
