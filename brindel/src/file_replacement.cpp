#include "brindel/src/file_replacement.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace brindel {
namespace {

constexpr std::string_view kPrefix = ".tolvane-";
constexpr std::string_view kSuffix = ".tmp";

std::string temporary_name(uint64_t number) {
  return std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(number) +
         std::string(kSuffix);
}

// A random number keeps a name apart from those of other processes, also of processes whose
// ids repeat: of processes gone, and of processes in other PID namespaces that share the
// folder (every run that is a container's entry point is process 1). O_EXCL settles the
// rest (another host on a shared folder, or an entry someone put there).
brindel::expected<uint64_t, IoError> random_number() {
  uint64_t number = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&number);
  for (std::size_t got = 0; got < sizeof number;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof number - got, 0);
    if (n < 0 && errno != EINTR) return brindel::fail(IoError::from_errno(errno));
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return number;
}

// What stands at a name, as a replacement sees it.
enum class AtName { Nothing, Replaceable, Folder, Other };

brindel::expected<AtName, IoError> what_is_at(const FileAt& file) {
  struct stat info {};
  if (::fstatat(file.folder(), file.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return AtName::Nothing;
    return brindel::fail(IoError::from_errno(errno));
  }
  // A link is replaced, never followed.
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return AtName::Replaceable;
  return S_ISDIR(info.st_mode) ? AtName::Folder : AtName::Other;
}

// A new empty file under a temporary name beside `file`, open for writing, and where it is.
brindel::expected<std::pair<FileDescriptor, FileAt>, IoError> new_temporary(const FileAt& file) {
  for (;;) {
    const auto number = random_number();
    if (!number) return brindel::fail(number.error());
    FileAt temporary = file.sibling(temporary_name(*number));
    const int fd = open_retrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{FileDescriptor(fd), std::move(temporary)};
    if (errno != EEXIST) return brindel::fail(IoError::from_errno(errno));
  }
}

bool digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Sync failures that only say the file system has nothing to sync.
bool sync_unsupported(int code) {
  return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}

}  // namespace

brindel::expected<FileReplacement, IoError> FileReplacement::create(const FileAt& target) {
  const auto at = what_is_at(target);
  if (!at) return brindel::fail(at.error());
  if (*at == AtName::Folder) return brindel::fail(IoError::from_errno(EISDIR));
  if (*at == AtName::Other) return brindel::fail(not_a_regular_file());
  auto temporary = new_temporary(target);
  if (!temporary) return brindel::fail(std::move(temporary.error()));
  return FileReplacement(std::move(temporary->first), std::move(temporary->second), target);
}

FileReplacement::FileReplacement(FileDescriptor file, FileAt temporary, FileAt target)
    : file_(std::move(file)), temporary_(std::move(temporary)), final_(std::move(target)) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, std::nullopt)),
      final_(std::move(other.final_)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    abandon();
    file_ = std::move(other.file_);
    temporary_ = std::exchange(other.temporary_, std::nullopt);
    final_ = std::move(other.final_);
  }
  return *this;
}

FileReplacement::~FileReplacement() {
  abandon();
}

void FileReplacement::abandon() noexcept {
  file_.close();
  if (temporary_) ::unlinkat(temporary_->folder(), temporary_->name().c_str(), 0);
  temporary_.reset();
}

brindel::expected<void, IoError> FileReplacement::commit() {
  // errno is read before abandon(), whose unlink may set it.
  const auto give_up = [this](int code) {
    abandon();
    return brindel::fail(IoError::from_errno(code));
  };
  // Synced before the rename, so that after a system crash the name holds the old bytes or
  // the new ones, never a file whose blocks were not yet written.
  if (::fsync(file_.get()) != 0 && !sync_unsupported(errno)) return give_up(errno);
  // A failed close can be the first report of a failed write (network file systems).
  if (::close(file_.release()) != 0 && errno != EINTR) return give_up(errno);
  // Asked last, so that nothing of the folder's state can change between it and the rename
  // but what another process does meanwhile.
  if (auto allowed = final_.before_change(); !allowed) {
    abandon();
    return brindel::fail(std::move(allowed.error()));
  }
  if (::renameat(temporary_->folder(), temporary_->name().c_str(), final_.folder(),
                 final_.name().c_str()) != 0) {
    return give_up(errno);
  }
  temporary_.reset();
  return {};
}

brindel::expected<void, IoError> remove_replaceable(const FileAt& file) {
  const auto at = what_is_at(file);
  if (!at) return brindel::fail(at.error());
  if (*at != AtName::Replaceable) return {};
  if (auto allowed = file.before_change(); !allowed) return allowed;
  if (::unlinkat(file.folder(), file.name().c_str(), 0) != 0 && errno != ENOENT) {
    return brindel::fail(IoError::from_errno(errno));
  }
  return {};
}

brindel::expected<TemporaryFile, IoError> make_temporary_file(const OpenFolder& folder) {
  auto temporary = new_temporary(folder.file("."));
  if (!temporary) return brindel::fail(std::move(temporary.error()));
  return TemporaryFile{std::move(temporary->first), temporary->second.name().filename().string()};
}

bool is_replacement_temporary(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && digits(name.substr(0, dash)) &&
         digits(name.substr(dash + 1));
}

void remove_leftover_temporaries(const OpenFolder& folder) {
  // An unreadable folder keeps its leftovers; they are never taken for tables.
  const auto names = folder.names();
  if (!names) return;
  for (const std::string& name : *names) {
    struct stat info {};
    if (is_replacement_temporary(name) &&
        ::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      ::unlinkat(folder.fd(), name.c_str(), 0);
    }
  }
}

}  // namespace brindel
