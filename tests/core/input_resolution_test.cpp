// resolve_input and tried_paths against a scratch folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/brindel/child_process.hpp"
#include "tolvane/src/core/input_resolution.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own new folder from mkdtemp, and TearDown deletes it along with everything in
// it.
class InputResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so after the call the pattern
    // holds the created folder's path. A null return fails SetUp, and the test body is then not
    // run.
    std::string pattern = (fs::temp_directory_path() / "tolvane-resolve-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // This uses the error_code overload so that a removal that fails cannot throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Creates or truncates a one-byte file. The temporary stream is closed at the end of the
  // statement, so the file is on disk before the next line runs.
  void touch(const fs::path& p) { std::ofstream(p).put('x'); }

  // Resolves the name as a required input and returns the MissingInput message. A success records
  // a non-fatal failure and returns an empty string. Any other error kind returns "not
  // MissingInput", so the caller's comparison fails visibly.
  std::string missing_message(const fs::path& folder, std::string_view name) {
    auto r = resolve_input(folder, name, InputMode::Required);
    if (r) {
      ADD_FAILURE() << "expected MissingInput";
      return {};
    }
    const auto* missing = std::get_if<MissingInput>(&r.error());
    return missing ? missing->message : "not MissingInput";
  }

  fs::path dir_;
};

// The result is nested: the outer layer is success or error, and the inner layer is an optional
// path. An existing file resolves to the same joined path in both modes.
TEST_F(InputResolution, FoundFileGivesTheJoinedPath) {
  touch(dir_ / "cohort_base.arrow");
  for (const InputMode mode : {InputMode::Required, InputMode::Optional}) {
    auto r = resolve_input(dir_, "cohort_base.arrow", mode);
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r);
    EXPECT_EQ(**r, dir_ / "cohort_base.arrow");
  }
}

TEST_F(InputResolution, MissingRequiredNamesThePathTried) {
  // A relative folder is reported exactly as given, not made absolute.
  EXPECT_EQ(missing_message("data", "cohort_base.arrow"), "Tried: data/cohort_base.arrow");
  EXPECT_EQ(missing_message(dir_, "scd_results.arrow"),
            "Tried: " + (dir_ / "scd_results.arrow").string());
}

TEST_F(InputResolution, MissingOptionalIsSilentlyAbsent) {
  auto r = resolve_input(dir_, "lmdb_usage.arrow", InputMode::Optional);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST_F(InputResolution, TrailingSeparatorIsNotDoubled) {
  // Joining "data/" with a name keeps a single separator, both in the message and in a found path.
  EXPECT_EQ(missing_message("data/", "cohort_base.arrow"), "Tried: data/cohort_base.arrow");
  touch(dir_ / "x.csv");
  auto r = resolve_input(fs::path(dir_.string() + "/"), "x.csv", InputMode::Required);
  ASSERT_TRUE(r && *r);
  // The result is compared as a string, so a doubled separator would show.
  EXPECT_EQ((*r)->string(), dir_.string() + "/x.csv");
}

TEST_F(InputResolution, EmptyFolderGivesTheBareNameInTheWorkingDirectory) {
  EXPECT_EQ(missing_message("", "cohort_base.arrow"), "Tried: cohort_base.arrow");
  // The working directory belongs to the whole process. It is restored before any assertion, so a
  // failing ASSERT cannot leave later tests inside a folder that TearDown removes.
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  touch("here.arrow");
  auto r = resolve_input("", "here.arrow", InputMode::Required);
  fs::current_path(old);
  ASSERT_TRUE(r && *r);
  // native() shows the bare name comes back unchanged, with no "./" prefix and not made absolute.
  EXPECT_EQ((*r)->native(), "here.arrow");
}

TEST_F(InputResolution, AFolderNamedLikeTheFileExists) {
  // Existence alone decides; a folder with the file's name counts as found.
  fs::create_directory(dir_ / "cohort_base.arrow");
  auto r = resolve_input(dir_, "cohort_base.arrow", InputMode::Required);
  ASSERT_TRUE(r && *r);
}

TEST_F(InputResolution, LinksAreFollowed) {
  // The link's target is never created, so the link dangles.
  fs::create_symlink(dir_ / "nowhere.arrow", dir_ / "lmdb_usage.arrow");
  auto r = resolve_input(dir_, "lmdb_usage.arrow", InputMode::Optional);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);  // a dangling link is absent
  EXPECT_EQ(missing_message(dir_, "lmdb_usage.arrow"),
            "Tried: " + (dir_ / "lmdb_usage.arrow").string());

  touch(dir_ / "target.arrow");
  fs::create_symlink(dir_ / "target.arrow", dir_ / "hospital_drug_atc.arrow");
  r = resolve_input(dir_, "hospital_drug_atc.arrow", InputMode::Optional);
  ASSERT_TRUE(r && *r);
}

// Only "nothing there" is absence: an optional input that is there but cannot be checked
// must not be skipped as if it were not. A required one still reports that it was tried.
TEST_F(InputResolution, OptionalInputThatCannotBeCheckedIsAnIoError) {
  // These are relative links that point at each other inside dir_. Following either one fails with
  // the system's too-many-links error instead of "not found".
  fs::create_symlink("loop_b.arrow", dir_ / "lmdb_usage.arrow");
  fs::create_symlink("lmdb_usage.arrow", dir_ / "loop_b.arrow");
  auto loop = resolve_input(dir_, "lmdb_usage.arrow", InputMode::Optional);
  ASSERT_FALSE(loop);
  EXPECT_EQ(
      render_error(loop.error()),
      R"(Io(Os { code: 40, kind: FilesystemLoop, message: "Too many levels of symbolic links" }))");
  // The same looping link, looked up in required mode, is still reported as a MissingInput naming
  // the path tried.
  EXPECT_EQ(missing_message(dir_, "lmdb_usage.arrow"),
            "Tried: " + (dir_ / "lmdb_usage.arrow").string());
}

// A link into a folder the user may not enter, checked by a child as an unprivileged user
// (root may enter any folder).
TEST_F(InputResolution, OptionalInputBehindAFolderWithoutPermissionIsAnIoError) {
  // mkdtemp creates the folder for its owner only. Others need search permission on dir_ to reach
  // the link and the private folder beneath it.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directory(dir_ / "private");
  touch(dir_ / "private" / "x.arrow");
  // With no permissions on private, a non-root user looking up x.arrow through the link gets a
  // permission-denied error.
  fs::permissions(dir_ / "private", fs::perms::none);
  fs::create_symlink("private/x.arrow", dir_ / "dod_deaths.csv");
  // The lambda's text is the only thing brought back. kNoOtherUser means no unprivileged user was
  // available, and the test is then skipped.
  const std::string text = brindel::testing::as_other_user([&] {
    const auto r = resolve_input(dir_, "dod_deaths.csv", InputMode::Optional);
    return r ? std::string("resolved") : render_error(r.error());
  });
  // Owner permissions are restored before the skip or the assertion, so TearDown's remove_all can
  // delete the contents of private.
  fs::permissions(dir_ / "private", fs::perms::owner_all);
  if (text == brindel::testing::kNoOtherUser) GTEST_SKIP() << text;
  EXPECT_EQ(text, R"(Io(Os { code: 13, kind: PermissionDenied, message: "Permission denied" }))");
}

TEST_F(InputResolution, AFileInPlaceOfTheFolderIsAbsent) {
  touch(dir_ / "plain");
  // A path component that is a file rather than a folder counts as absence, not as an I/O error.
  auto r = resolve_input(dir_ / "plain", "x.arrow", InputMode::Optional);  // ENOTDIR
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST_F(InputResolution, TriedPathsListsEveryNameInOrder) {
  // tried_paths joins the folder with each name, keeping the order of the names given.
  const std::string_view names[] = {"a.csv", "a.json"};
  EXPECT_EQ(tried_paths("in", names), (std::vector<std::string>{"in/a.csv", "in/a.json"}));
  const std::string_view one[] = {"b.arrow"};
  // An invalid UTF-8 byte in the folder name appears as U+FFFD in the returned text.
  EXPECT_EQ(tried_paths("in\xFF", one), (std::vector<std::string>{"in\xEF\xBF\xBD/b.arrow"}));
}

}  // namespace
}  // namespace tolvane
