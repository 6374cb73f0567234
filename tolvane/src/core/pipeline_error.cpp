/*
 * render_error visits the PipelineError variant and writes each kind as a nested text, such as
 * "Io(Os { ... })", "Csv(...)" or "Json(Error(...))", with every message quoted by debug_quote.
 * Operating-system errors are named through error_kind, and each code not listed there is
 * "Uncategorized". Csv errors are themselves a variant and are visited a second time.
 */
#include "tolvane/src/core/pipeline_error.hpp"

#include <cerrno>
#include <string_view>

#include "tolvane/src/core/debug_text.hpp"

namespace tolvane {
namespace {

// The error kind named in the rendering of an operating-system error.
std::string_view error_kind(int code) {
  // clang-format off
  switch (code) {
    case ENOENT: return "NotFound";
    // Both permission codes map to the same kind name.
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case ENOSPC: return "StorageFull";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case EFBIG: return "FileTooLarge";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EMLINK: return "TooManyLinks";
    case EXDEV: return "CrossesDevices";
    case EBUSY: return "ResourceBusy";
    case ETXTBSY: return "ExecutableFileBusy";
    case ESPIPE: return "NotSeekable";
    case ESTALE: return "StaleNetworkFileHandle";
    case EINVAL: return "InvalidInput";
    case EINTR: return "Interrupted";
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case ENOSYS: return "Unsupported";
    case EPIPE: return "BrokenPipe";
    case ETIMEDOUT: return "TimedOut";
    case E2BIG: return "ArgumentListTooLong";
    case EDEADLK: return "Deadlock";
    default: return "Uncategorized";
  }
  // clang-format on
}

// The final return covers a kind value outside the listed enumerators.
std::string_view general_kind(brindel::IoError::Kind kind) {
  // clang-format off
  switch (kind) {
    case brindel::IoError::Kind::InvalidInput: return "InvalidInput";
    case brindel::IoError::Kind::ResourceBusy: return "ResourceBusy";
    case brindel::IoError::Kind::Other: return "Other";
  }
  // clang-format on
  return "Other";
}

std::string render_io(const brindel::IoError& io) {
  // An operating-system error shows its number, the kind name from error_kind and the quoted
  // message, as in Os { code: n, kind: NotFound, message: "..." }; any other error shows its
  // general kind and message.
  if (io.is_os_error()) {
    return "Os { code: " + std::to_string(io.os_code) +
           ", kind: " + std::string(error_kind(io.os_code)) +
           ", message: " + debug_quote(io.message) + " }";
  }
  return "Custom { kind: " + std::string(general_kind(io.kind)) +
         ", error: " + debug_quote(io.message) + " }";
}

std::string_view csv_kind_name(mirrock::CsvError::Kind kind) {
  // clang-format off
  switch (kind) {
    case mirrock::CsvError::Kind::Io: return "Io";
    case mirrock::CsvError::Kind::Utf8: return "Utf8";
    case mirrock::CsvError::Kind::UnequalLengths: return "UnequalLengths";
    case mirrock::CsvError::Kind::Parse: return "Parse";
  }
  // clang-format on
  return "Unknown";
}

// The overload for a CsvFailure that holds a plain Io error, written the same way as an Io-kind
// Csv error that carries one.
std::string render_csv(const brindel::IoError& io) {
  return "Io(" + render_io(io) + ")";
}

std::string render_csv(const mirrock::CsvError& csv) {
  // An Io-kind error without an attached Io error does not return here; it falls through and is
  // written as the bare name "Io".
  if (csv.kind == mirrock::CsvError::Kind::Io && csv.io) return "Io(" + render_io(*csv.io) + ")";
  std::string fields;
  const auto add = [&](std::string field) {
    fields += fields.empty() ? " " : ", ";
    fields += field;
  };
  if (csv.line) add("line: " + std::to_string(*csv.line));
  if (csv.kind == mirrock::CsvError::Kind::UnequalLengths) {
    add("expected_fields: " + std::to_string(csv.expected_fields));
    add("found_fields: " + std::to_string(csv.found_fields));
  }
  // An Io error attached to a non-Io kind is shown as a field rather than replacing the text.
  if (csv.kind != mirrock::CsvError::Kind::Io && csv.io) add("io: " + render_io(*csv.io));
  std::string out(csv_kind_name(csv.kind));
  if (!fields.empty()) out += " {" + fields + " }";
  return out;
}

std::string render_json(const JsonError& json) {
  // An attached Io error takes precedence over the message; otherwise the text is Error("msg",
  // line: 3, column: 14), leaving out any part that is absent.
  if (json.io) return "Io(" + render_io(*json.io) + ")";
  std::string out = "Error(" + debug_quote(json.message);
  if (json.line) out += ", line: " + std::to_string(*json.line);
  if (json.column) out += ", column: " + std::to_string(*json.column);
  return out + ")";
}

// One overload per PipelineError alternative; std::visit will not compile if an alternative has no
// overload.
struct Renderer {
  std::string operator()(const brindel::IoError& e) const { return "Io(" + render_io(e) + ")"; }
  std::string operator()(const CsvFailure& e) const {
    // CsvFailure is a variant itself, so the matching render_csv overload is picked by a second
    // visit.
    return "Csv(" + std::visit([](const auto& csv) { return render_csv(csv); }, e) + ")";
  }
  std::string operator()(const JsonError& e) const { return "Json(" + render_json(e) + ")"; }
  std::string operator()(const InvalidArgument& e) const {
    return "InvalidArgument(" + debug_quote(e.message) + ")";
  }
  std::string operator()(const MissingInput& e) const {
    return "MissingInput(" + debug_quote(e.message) + ")";
  }
  std::string operator()(const ArrowError& e) const {
    return "Arrow(" + debug_quote(e.message) + ")";
  }
};

}  // namespace

std::string render_error(const PipelineError& error) {
  return std::visit(Renderer{}, error);
}

}  // namespace tolvane
