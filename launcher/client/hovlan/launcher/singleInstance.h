// One launcher per executable file: the check start-up makes before it opens a window, and the
// activation request that hands the focus to the launcher already running.
//
//   InstanceLock lock;
//   bool held = lock.acquire(instance_lock_name()) == InstanceLock::Acquired;
//   uint32_t other = is_another_instance_running();     // for the log line and the activation
//   (and the folder's lock: handover::launcher_folder_lock_name(launcher_folder()))
//   if (!held) { activate_other_instance_windows(other); return -1; }
//   ActivationListener listener(page);                  // the next start's request reaches the window
#pragma once

#include <cstdint>
#include <string>

class PageHost;

// The lock name of the launcher's executable file: "hovlan-<device>-<inode>" of /proc/self/exe, so
// the same file reached by another path (a link) shares it and a copy does not. "hovlan" alone when
// the executable cannot be examined.
std::string instance_lock_name();

// The folder the launcher runs from (its executable's folder), whose folder lock it holds
// (handover::launcher_folder_lock_name): one launcher per folder, none while the self-updater replaces
// the folder's files.
std::string launcher_folder();

// True when the path this launcher was started from names another file now than the one it runs, which
// has been renamed over (the kernel marks its image " (deleted)"): the self-updater has put a new
// launcher there. False for a process started from the file now at the path.
bool own_file_replaced();

// Looks for another process running the very file this process runs from (same device and inode of
// /proc/<pid>/exe); its process id, or 0 when there is none or the check failed. Logs "Will check if
// another instance of this app is already running...", "Current module module device name path: %s"
// with the executable's path, and "Checking process with module path: %s" for every process whose
// executable can be read; processes that cannot be examined (another user's, gone meanwhile) are
// skipped silently, other failures logged with their errno. UI thread.
uint32_t is_another_instance_running();

// Asks the launcher with that process id to restore and raise its window: sends "activate" (followed
// by a space and the desktop's activation token from XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID when
// there is one) to its activation socket, without waiting. False when nothing could be sent (no such
// launcher, or it has no window yet).
bool activate_other_instance_windows(uint32_t pid);

// The activation socket of this launcher ("<runtime folder>/hovlan-<pid>.sock", a datagram socket):
// while it exists, an "activate" request logs "Received an activate request from another instance"
// and restores and raises the page's window. Listens on the GLib main context of the UI thread.
class ActivationListener
{
public:
  // Binds the socket; without a runtime folder or on failure it logs why and listens to nothing.
  explicit ActivationListener(PageHost &page);
  // Stops listening and removes the socket file.
  ~ActivationListener();
  ActivationListener(const ActivationListener &) = delete;
  ActivationListener &operator=(const ActivationListener &) = delete;

  bool listening() const { return fd_ >= 0; }

private:
  static int onReadable(int fd, unsigned condition, void *self);

  PageHost &page_;
  int fd_ = -1;
  unsigned source_ = 0;
  std::string path_;
};

// The path of the activation socket of the launcher with that process id; empty without a runtime
// folder.
std::string activation_socket_path(uint32_t pid);

// Removes the activation sockets that launchers killed or left without their display have left in the
// runtime folder, which nothing else removes: each entry named "hovlan-<pid>.sock" that is a socket
// itself (a link is never followed nor removed), whose process id names no running process and to
// which nobody listens (a connection is refused), logged "Removed the activation socket of an ended
// launcher: %s". A running launcher's socket (its process runs, or it listens: one in another
// process namespace) and any other entry stay. Start-up, UI thread.
void remove_stale_activation_sockets();
