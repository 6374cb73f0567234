#pragma once
// A check run in a child process by a user without privileges: root may open and enter
// anything, so what permissions refuse shows only to another user.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace brindel::testing {

inline constexpr const char* kNoOtherUser = "no other user";

// What `act` reports, run by uid and gid 65534 without supplementary groups (root's would
// open root's group folders to it) where the tests run as root, else by this user;
// kNoOtherUser when root cannot become that user.
inline std::string as_other_user(const std::function<std::string()>& act) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    std::string text = kNoOtherUser;
    if (::geteuid() != 0 ||
        (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
      text = act();
    }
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

}  // namespace brindel::testing
