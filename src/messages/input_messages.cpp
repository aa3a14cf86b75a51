// delver-cli's messages about what it reads besides its arguments: exclude files and
// folder lists.
#include <cstring>
#include <string>

#include "messages/messages.h"

namespace delver::messages {

// Turns the errors met while reading exclude patterns and folder lists, an input file that cannot
// be read, and a list run's counts into one line of English or Japanese text each. Each function
// picks the Japanese text only when the language is kJapanese, and English for any other value.
// PatternWarning wraps DescribePatternError's text into the warning for a pattern that is dropped.
// DescribeListError also reads the ListError's line and other_line fields for two kinds. When no
// case matches, the describing functions return an empty string.
std::string DescribePatternError(PatternError error, Language language) {
  const bool ja = language == Language::kJapanese;
  switch (error) {
    case PatternError::kNone:
      return {};
    case PatternError::kEmpty:
      return ja ? "パターンが空です" : "the pattern is empty";
    case PatternError::kOpenBracket:
      return ja ? "「[」に対応する「]」がありません" : R"(a "[" has no "]")";
    case PatternError::kTrailingEscape:
      return ja ? "パターンがバックスラッシュで終わっています" : "the pattern ends in a backslash";
    case PatternError::kUnknownClass:
      return ja ? "[:名前:] の名前が文字クラスではありません"
                : "a [:name:] whose name is no character class";
    case PatternError::kEmptyLevel:
      return ja ? "区切りが続いています（空の名前）" : "two separators in a row (an empty name)";
    case PatternError::kDotLevel:
      return ja ? "「.」か「..」の名前があります（そういう名前のフォルダはありません）"
                : R"(a "." or ".." name (no folder is named so))";
    case PatternError::kNul:
      return ja ? "NUL 文字があります" : "a NUL character";
    case PatternError::kNotUtf8:
      return ja ? "UTF-8 ではありません" : "the line is not UTF-8";
    // The byte limit is shown in whole KiB, rounded down by integer division: a limit of 1500
    // bytes would read as 1 KiB.
    case PatternError::kLineTooLong:
      return ja ? "行が長すぎます（" + std::to_string(kMaxPatternLine / 1024) + " KiB まで）"
                : "the line is too long (at most " + std::to_string(kMaxPatternLine / 1024) +
                      " KiB)";
    // The limit is divided by 1024 twice to give MiB, again rounded down.
    case PatternError::kFileTooLarge:
      return ja ? "ファイルが大きすぎます（" + std::to_string(kMaxPatternFile / 1024 / 1024) +
                      " MiB まで）"
                : "the file is too large (at most " +
                      std::to_string(kMaxPatternFile / 1024 / 1024) + " MiB)";
  }
  // Reached only for a value outside the listed cases, such as an integer cast to PatternError,
  // and gives an empty text.
  return {};
}

// The text of the error comes from DescribePatternError in the same language, and the wording
// tells the user that the run goes on without the pattern.
std::string PatternWarning(PatternError error, Language language) {
  return language == Language::kJapanese
             ? "警告: " + DescribePatternError(error, language) +
                   "。このパターンはどのフォルダにも合わないため使いません"
             : "warning: " + DescribePatternError(error, language) +
                   "; the pattern can never match a folder and is left out";
}

// Only kCaseTwin and kTooManyErrors read more of the ListError than its kind.
std::string DescribeListError(const ListError& error, Language language) {
  const bool ja = language == Language::kJapanese;
  switch (error.kind) {
    case ListError::kAbsolute:
      return ja ? "絶対パスです（作成先からの相対パスにしてください）"
                : "an absolute path (a path relative to the destination is needed)";
    case ListError::kParent:
      return ja ? "「..」は作成先の外を指すため使えません"
                : "a \"..\" name would lead outside the destination";
    case ListError::kDot:
      return ja ? "パスの途中に「.」があります" : "a \".\" name inside the path";
    case ListError::kEmptyName:
      return ja ? "空の名前があります（区切りが続いています）"
                : "an empty name (two separators in a row)";
    case ListError::kControl:
      return ja ? "制御文字を含んでいます" : "a control character";
    case ListError::kTrailingBlank:
      return ja ? "行末に空白があります（名前の一部なら行を \"...\" で囲んでください）"
                : "the line ends in a blank (quote the line if the blank is part of the name)";
    case ListError::kLeadingBlank:
      return ja ? "行頭に空白があります（字下げの一覧なら --outline、名前の一部なら \"...\" "
                  "で囲む）"
                : "the line starts with a blank (give --outline for an indented outline, or "
                  "quote the line)";
    case ListError::kBlankName:
      return ja ? "名前が空白で始まるか終わっています（名前の一部なら行を \"...\" "
                  "で囲んでください）"
                : "a name starts or ends with a blank (quote the line if the blank is part of "
                  "the name)";
    case ListError::kOpenQuote:
      return ja ? "引用符が閉じていません" : "a quote is not closed at the end of the line";
    case ListError::kAfterQuote:
      return ja ? "閉じた引用符の後に文字があります（名前の中の \" は \\\" と書きます）"
                : R"(text after the closing quote (a quote inside a name is written \"))";
    case ListError::kBadEscape:
      return ja ? R"(引用符の中に使えない \ があります（\\ \" \t \n \ooo などが使えます）)"
                : R"(a backslash in quotes that starts no escape (\\ \" \t \n \ooo...))";
    case ListError::kMixedIndent:
      return ja ? "字下げにタブと空白が混ざっています"
                : "the outline is indented with both tabs and spaces";
    case ListError::kNotUtf8:
      return ja ? "UTF-8 ではありません" : "the entry is not UTF-8";
    case ListError::kReservedName:
      return ja ? "Windows が装置に使う名前です" : "Windows keeps this name for a device";
    case ListError::kDotOrBlankEnd:
      return ja ? "名前が点か空白で終わっています（Windows では作成できません）"
                : "a name ends in a dot or a blank, which Windows cannot make";
    case ListError::kBadCharacter:
      return ja ? "Windows の名前に使えない文字（< > : \" | ? *）があります"
                : "a character Windows refuses in names (< > : \" | ? *)";
    case ListError::kTooLong:
      return ja ? "255 文字より長い名前があります" : "a name longer than 255 characters";
    // other_line is the number of the earlier line whose name differs only in letter case. The
    // Japanese text puts the number first, and the English text puts it in the middle.
    case ListError::kCaseTwin:
      return ja ? std::to_string(error.other_line) +
                      " 行目の名前と大文字・小文字しか違わず、作成先では同じフォルダになります"
                : "the destination ignores letter case, and this name is line " +
                      std::to_string(error.other_line) + "'s in another case";
    case ListError::kLineTooLong:
      return ja ? "行が長すぎます（一覧とは見なせないため、ここで読むのをやめました）"
                : "the line is too long for a list (reading stopped here)";
    case ListError::kTooManyLines:
      return ja ? "一覧の行が多すぎます（ここで読むのをやめました）"
                : "the list has too many lines (reading stopped here)";
    // Here error.line holds a count of further errors rather than a line number, so a value of 3
    // reads "3 more errors".
    case ListError::kTooManyErrors:
      return ja ? "ほか " + std::to_string(error.line) + " 件の誤り"
                : std::to_string(error.line) + " more errors";
  }
  // Reached only for a kind outside the listed cases, and gives an empty text.
  return {};
}

// error is an errno value. The path is inserted as given, and when strerror gives a null pointer
// the text falls back to "error N".
std::string UnreadableInput(const std::string& path, int error, Language language) {
  const char* reason = std::strerror(error);
  return (language == Language::kJapanese ? "読み込めません: " : "cannot read ") + path + ": " +
         (reason != nullptr ? reason : "error " + std::to_string(error));
}

// The listed count is always shown. The excluded and failed counts are added only when they are
// nonzero. For example, 12 created, 3 excluded, 0 failed and not stopped reads "listed 12, left
// out 3".
std::string ListSummary(const Report& report, Language language) {
  const std::string listed = std::to_string(report.created);
  std::string line = language == Language::kJapanese ? "一覧 " + listed : "listed " + listed;
  if (report.excluded > 0) {
    line += (language == Language::kJapanese ? "、除外 " : ", left out ") +
            std::to_string(report.excluded);
  }
  if (report.failed > 0) {
    line +=
        (language == Language::kJapanese ? "、失敗 " : ", failed ") + std::to_string(report.failed);
  }
  if (report.stopped) line += language == Language::kJapanese ? "（中断）" : ", interrupted";
  return line;
}

}  // namespace delver::messages
