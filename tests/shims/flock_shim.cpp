// Preloaded into the tool by the pipeline tests, since no network file system is at hand:
// flock as such a file system gives it, locking only a regular file open for writing (EBADF
// for a folder or a read-only descriptor). With TOLVANE_TEST_NO_LOCKS set it stands for a
// file system that offers no lock at all (ENOLCK).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

extern "C" int flock(int fd, int operation) {
  if (std::getenv("TOLVANE_TEST_NO_LOCKS") != nullptr) {
    errno = ENOLCK;
    return -1;
  }
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}
