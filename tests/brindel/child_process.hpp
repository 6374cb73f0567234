#pragma once
// Checks run in a child process where the test process cannot go itself: as another user
// (root may open and enter anything, so what permissions refuse shows only to another
// user), or as process 1 of a PID namespace of its own (a container's entry point).
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace brindel::testing {

inline constexpr const char* kNoOtherUser = "no other user";
inline constexpr const char* kNoPidNamespace = "no PID namespace can be made here";

// What `act` reports, run in a child process.
inline std::string in_child(const std::function<std::string()>& act) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    const std::string text = act();
    (void)::write(result[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(result[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  ::close(result[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return text;
}

// What `act` reports, run by uid and gid 65534 without supplementary groups (root's would
// open root's group folders to it) where the tests run as root, else by this user;
// kNoOtherUser when root cannot become that user.
inline std::string as_other_user(const std::function<std::string()>& act) {
  return in_child([&] {
    if (::geteuid() != 0 ||
        (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
      return act();
    }
    return std::string(kNoOtherUser);
  });
}

// What `act` reports, run as process 1 of a new PID namespace; kNoPidNamespace where this
// user may not make one.
inline std::string as_process_1(const std::function<std::string()>& act) {
  return in_child([&] {
    if (::unshare(CLONE_NEWPID) != 0) return std::string(kNoPidNamespace);
    return in_child(act);  // the first process started in the namespace
  });
}

}  // namespace brindel::testing
