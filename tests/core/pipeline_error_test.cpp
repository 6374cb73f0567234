// The single-line debug rendering of PipelineError.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {
namespace {

// Variants that carry text render as Tag("text"); ArrowError's tag is Arrow. An empty message
// still gets its quotes.
TEST(RenderError, TextVariantsAreQuoted) {
  EXPECT_EQ(render_error(InvalidArgument{"Unknown argument: --frob"}),
            "InvalidArgument(\"Unknown argument: --frob\")");
  EXPECT_EQ(render_error(MissingInput{"Tried: data/cohort_base.arrow"}),
            "MissingInput(\"Tried: data/cohort_base.arrow\")");
  EXPECT_EQ(render_error(ArrowError{"x.arrow: bad footer"}), "Arrow(\"x.arrow: bad footer\")");
  EXPECT_EQ(render_error(InvalidArgument{""}), "InvalidArgument(\"\")");
}

// Quotes and backslashes get a backslash. Newline, carriage return and tab use their short
// escapes, NUL becomes \0, and a single quote is left alone.
TEST(RenderError, QuotesBackslashesAndLineBreaksAreEscaped) {
  EXPECT_EQ(render_error(MissingInput{"say \"hi\""}), R"(MissingInput("say \"hi\""))");
  EXPECT_EQ(render_error(MissingInput{R"(Tried: C:\data\x.arrow)"}),
            R"(MissingInput("Tried: C:\\data\\x.arrow"))");
  EXPECT_EQ(render_error(ArrowError{"a\nb\r\nc\td"}), R"(Arrow("a\nb\r\nc\td"))");
  EXPECT_EQ(render_error(ArrowError{std::string("nul\0end", 7)}), R"(Arrow("nul\0end"))");
  EXPECT_EQ(render_error(ArrowError{"it's"}), R"(Arrow("it's"))");
}

// clang-format off
TEST(RenderError, ControlAndNonPrintableCharactersUseCodePoints) {
  EXPECT_EQ(debug_quote("\x01\x1b\x7f"), R"("\u{1}\u{1b}\u{7f}")");
  EXPECT_EQ(debug_quote("\xC2\x85"), R"("\u{85}")");            // NEL, a C1 control
  EXPECT_EQ(debug_quote("a\xC2\xA0" "b"), R"("a\u{a0}b")");    // no-break space
  EXPECT_EQ(debug_quote("\xE2\x80\x8B"), R"("\u{200b}")");      // zero-width space (Cf)
  EXPECT_EQ(debug_quote("\xE2\x80\xA8"), R"("\u{2028}")");      // line separator
  EXPECT_EQ(debug_quote("\xEF\xBB\xBF"), R"("\u{feff}")");      // byte-order mark
  EXPECT_EQ(debug_quote("\xEE\x80\x80"), R"("\u{e000}")");      // private use
  EXPECT_EQ(debug_quote("\xF4\x8F\xBF\xBF"), R"("\u{10ffff}")");  // noncharacter
  // A plain space stays literal.
  EXPECT_EQ(debug_quote(" "), R"(" ")");
}

// Letters in any script and emoji pass through as UTF-8. Only combining marks of all three kinds
// are escaped.
TEST(RenderError, CombiningMarksAreEscapedLettersAreNot) {
  EXPECT_EQ(debug_quote("e\xCC\x81"), R"("e\u{301}")");  // e + combining acute (Mn)
  EXPECT_EQ(debug_quote("\xE0\xA4\xBE"), R"("\u{93e}")");  // devanagari vowel sign aa (Mc)
  EXPECT_EQ(debug_quote("\xE2\x83\x9D"), R"("\u{20dd}")");  // combining enclosing circle (Me)
  EXPECT_EQ(debug_quote("Ærø Åse ü ß ĳ Ω 日本 😀 €"), "\"Ærø Åse ü ß ĳ Ω 日本 😀 €\"");
}

TEST(RenderError, InvalidUtf8BecomesReplacementCharacters) {
  // Each invalid byte becomes U+FFFD, written as UTF-8 inside the quotes.
  EXPECT_EQ(debug_quote("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\"");
  // A truncated three-byte sequence is one maximal subpart: one replacement character.
  EXPECT_EQ(debug_quote("\xE2\x82x"), "\"\xEF\xBF\xBDx\"");
  // This two-byte sequence yields two replacement characters, one for each byte.
  EXPECT_EQ(debug_quote("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
}
// clang-format on

TEST(RenderError, IoShowsCodeKindAndMessage) {
  // The kind is mapped from the code; for example, ENOENT gives NotFound. A code with no mapping
  // gives Uncategorized.
  EXPECT_EQ(render_error(brindel::IoError::from_errno(ENOENT)),
            R"(Io(Os { code: 2, kind: NotFound, message: "No such file or directory" }))");
  EXPECT_EQ(render_error(brindel::IoError{EACCES, "Permission denied"}),
            R"(Io(Os { code: 13, kind: PermissionDenied, message: "Permission denied" }))");
  EXPECT_EQ(render_error(brindel::IoError{9999, "odd"}),
            R"(Io(Os { code: 9999, kind: Uncategorized, message: "odd" }))");
  // A general error has no OS code and renders as Custom. Its kind is Other unless another kind is
  // passed.
  EXPECT_EQ(render_error(brindel::IoError::general("stream \"x\" failed")),
            R"(Io(Custom { kind: Other, error: "stream \"x\" failed" }))");
  EXPECT_EQ(render_error(brindel::IoError::general("not a regular file",
                                                   brindel::IoError::Kind::InvalidInput)),
            R"(Io(Custom { kind: InvalidInput, error: "not a regular file" }))");
}

TEST(RenderError, CsvShowsKindPositionAndInnerIo) {
  using Kind = mirrock::CsvError::Kind;
  // The positional fields are kind, inner I/O error, line, expected_fields and found_fields, as
  // the UnequalLengths case shows with 4, 3 and 2. Each kind renders only the fields it uses.
  mirrock::CsvError io{Kind::Io, brindel::IoError{ENOSPC, "No space left on device"}, {}, 0, 0};
  EXPECT_EQ(render_error(io),
            R"(Csv(Io(Os { code: 28, kind: StorageFull, message: "No space left on device" })))");
  EXPECT_EQ(render_error(mirrock::CsvError{Kind::UnequalLengths, {}, 4, 3, 2}),
            "Csv(UnequalLengths { line: 4, expected_fields: 3, found_fields: 2 })");
  // Utf8 shows only its line. Parse, with no line set, renders as the bare kind name.
  EXPECT_EQ(render_error(mirrock::CsvError{Kind::Utf8, {}, 7, 0, 0}), "Csv(Utf8 { line: 7 })");
  EXPECT_EQ(render_error(mirrock::CsvError{Kind::Parse, {}, {}, 0, 0}), "Csv(Parse)");
  // The writer's own error shows as the reader's I/O form does.
  EXPECT_EQ(render_error(CsvFailure(brindel::IoError::from_errno(ENOSPC))), render_error(io));
}

TEST(RenderError, JsonShowsMessageLineAndColumn) {
  // Line and column each appear only when set. When an inner I/O error is present, it replaces the
  // Error(...) form entirely.
  EXPECT_EQ(render_error(JsonError{"expected value", 3, 14, {}}),
            R"(Json(Error("expected value", line: 3, column: 14)))");
  EXPECT_EQ(render_error(JsonError{"bad\nthing", 2, {}, {}}),
            R"(Json(Error("bad\nthing", line: 2)))");
  EXPECT_EQ(render_error(JsonError{"not an object", {}, {}, {}}),
            R"(Json(Error("not an object")))");
  EXPECT_EQ(render_error(JsonError{"", {}, {}, brindel::IoError::from_errno(EISDIR)}),
            R"(Json(Io(Os { code: 21, kind: IsADirectory, message: "Is a directory" })))");
}

TEST(RenderError, IsAlwaysOneLine) {
  const std::string rendered = render_error(MissingInput{"a\nb\rc\vd\xE2\x80\xA9"});
  EXPECT_EQ(rendered.find_first_of("\n\r\x0b"), std::string::npos);
  EXPECT_EQ(rendered, R"(MissingInput("a\nb\rc\u{b}d\u{2029}"))");
}

}  // namespace
}  // namespace tolvane
