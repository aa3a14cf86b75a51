/*
 * Builds the user-facing texts of delver-cli and of the window program: the usage texts,
 * descriptions of a Status, a Failure, a Refusal and a UsageError, run summaries, progress lines
 * and message-box texts. CommandLineLanguage chooses English or Japanese from the Windows UI
 * language or from the locale variables, and most functions take that Language as a parameter.
 * ReportMessage, DriveMessage, ProgressCounts and the fixed window texts are Japanese only.
 * Describe is the central function: DescribeFailure, DescribeRefusal, FailureLine and DriveMessage
 * build on it, and it hands system error codes to SystemText. No state is shared, and each
 * function builds a new string from its arguments.
 */
#include "messages/messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace delver::messages {

// Fixed Japanese texts for the window program, used whatever the locale.
const char kDriveMessageTitle[] = "ドライブ選択";
const char kNoticeExit[] = "exit";
// Ends with a colon and a space so that the error's own text can be appended directly.
const char kUnexpectedFailure[] = "作成中に予期しないエラーが起きました: ";

// CliUsage returns this text unchanged. It describes the same options as kCliUsageJapanese, so a
// change to one needs the same change in the other.
const char kCliUsageEnglish[] =
    "Usage: delver-cli [--children | --tree] [--select TEXT] [--dry-run [--null]]\n"
    "                  [--quiet] [--jobs N] [TREE OPTIONS] SOURCE DESTINATION\n"
    "       delver-cli (--children | --tree) --list [--null] [TREE OPTIONS] SOURCE\n"
    "       delver-cli --from-list FILE [--from0 | --outline] [--dry-run [--null]]\n"
    "                  [--quiet] [--jobs N] DESTINATION\n"
    "\n"
    "Creates SOURCE's own folder (its last name, as cp -r and rsync do), or the\n"
    "part of SOURCE that --select marks without its drive or server root, as a\n"
    "chain of nested folders inside DESTINATION. A missing DESTINATION is made\n"
    "when its parent folder exists. Only folders are created; no file is read,\n"
    "written, moved or deleted.\n"
    "\n"
    "  --children      also create SOURCE's direct subfolders below the chain\n"
    "  --tree          also create SOURCE's whole subfolder tree below the chain\n"
    "  --select TEXT   the marked part of SOURCE (it must occur in SOURCE; default:\n"
    "                  SOURCE's last name, none for a root, . or ..); all of SOURCE\n"
    "                  makes its whole path; with --children or --tree an empty\n"
    "                  TEXT puts the subfolders directly into DESTINATION\n"
    "  --dry-run       print each folder that would be created, and create nothing\n"
    "  -0, --null      with --dry-run or --list, end each folder with a NUL byte\n"
    "                  instead of a newline and print it exactly as it is,\n"
    "                  unescaped (xargs -0)\n"
    "  --quiet         print failures only, not the summary\n"
    "  --jobs N        work on N parts of the tree at once (1: one folder at a\n"
    "                  time); by default 16 where SOURCE or DESTINATION is on a\n"
    "                  network or FUSE file system, 4 on a local disk\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "  --              end of the options\n"
    "\n"
    "Tree options, with --children or --tree:\n"
    "  --exclude PATTERN\n"
    "                  leave out the folders PATTERN names, and everything below\n"
    "                  them (may be repeated), read as a line of .gitignore: without\n"
    "                  a \"/\" a name at any depth; a \"/\" at the start or inside\n"
    "                  anchors it at the top of the tree below the chain (so does\n"
    "                  \"./\"); one trailing \"/\" changes nothing. * ? [a-z] [!x]\n"
    "                  [[:alpha:]] match within a name (? and [...] a character, not\n"
    "                  a byte), ** any number of levels; \\ takes the next character\n"
    "                  literally. !PATTERN keeps what an earlier one left out: the\n"
    "                  last that matches decides, and nothing below a folder left\n"
    "                  out comes back. A pattern that can never match is a warning.\n"
    "                  Letter case counts, except on Windows, where \\ separates\n"
    "  --exclude-from FILE\n"
    "                  the patterns in FILE, one a line, as git reads .gitignore (#\n"
    "                  starts a comment, trailing spaces go); at most 4 MiB\n"
    "  --exclude-vcs   leave out .git, .hg, .svn, .bzr, _darcs and CVS\n"
    "  --max-depth N   at most N levels of SOURCE's tree below the chain (1: the\n"
    "                  direct subfolders only); --children is --tree --max-depth 1\n"
    "  --times         give each folder created the modification time of its\n"
    "                  source folder (on Windows the creation time too), once its\n"
    "                  subfolders are made; folders there already stay as they are\n"
    "  --perms         give each folder created its source folder's permissions:\n"
    "                  the mode with setgid and sticky whatever the umask, and\n"
    "                  exactly its ACLs (access and default); on Windows the\n"
    "                  attributes hidden, system, read-only, not indexed and the\n"
    "                  DACL's own entries. Set after its subfolders, so read-only\n"
    "                  folders work\n"
    "  --owner         give each folder created its source folder's owner and group,\n"
    "                  last of all; needs root or CAP_CHOWN (Windows: an elevated run\n"
    "                  with the restore privilege), else nothing is made\n"
    "  --xattrs        give each folder created its source folder's extended\n"
    "                  attributes of the user namespace (as root also trusted and\n"
    "                  security), byte for byte; not on Windows\n"
    "  -a, --archive   --times --perms --xattrs, and --owner where the run may give\n"
    "                  folders away (on Windows without --xattrs). These options\n"
    "                  apply to the chain's own folders too, from the folders of the\n"
    "                  same place in SOURCE\n"
    "  --list          create nothing, take no DESTINATION: print the folders that\n"
    "                  would be made, relative to SOURCE, one a line, a name that\n"
    "                  needs it in C-style double quotes (with --null exact and\n"
    "                  ended by NUL), for --from-list\n"
    "\n"
    "Making folders from a list:\n"
    "  --from-list FILE\n"
    "                  make the folders that FILE (- for standard input) lists, one\n"
    "                  relative path a line, inside DESTINATION. \"/\" and \"\\\" both\n"
    "                  separate names; a line starting with \"#\" is a comment; a\n"
    "                  line in double quotes is read as --list writes one. The whole\n"
    "                  list is checked first; if a line is wrong, nothing is made\n"
    "  --from0         the list's entries are ended by NUL (as --list --null prints)\n"
    "                  and taken exactly: the way to give a name holding a backslash\n"
    "  --outline       the list is an outline: a line indented (by tabs, or by\n"
    "                  spaces) goes below the last line indented less\n"
    "\n"
    "Links: a symbolic link in SOURCE is not a folder of the tree (neither created\n"
    "nor entered). On the way to DESTINATION and in it, a link is followed only\n"
    "when it belongs to you or to root and no one else may change the folder that\n"
    "holds it (yours or root's and writable by neither group nor others, or\n"
    "sticky), also where it is met on the way to another link's target; any other\n"
    "link stops that level, and nothing is created below it. SOURCE itself is\n"
    "followed as named. On Windows, junctions in SOURCE are created by name, never\n"
    "entered.\n"
    "\n"
    "In every line printed, a name's control characters, bytes that are not UTF-8\n"
    "and bidirectional controls are shown escaped (\\e, \\n, \\x7f, \\u202e, ...),\n"
    "and a backslash as \\\\ (on Windows, where it is the separator, as it is).\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the run at the next folder: what was made\n"
    "stays made, and the summary says that the run was interrupted. A second Ctrl-C\n"
    "ends the program at once.\n"
    "\n"
    "Exit status: 0 when every folder asked for exists at the end; 1 when some\n"
    "could not be created or the tree was left out in part; 2 for bad usage or\n"
    "input, or with --tree a DESTINATION that is SOURCE or lies inside it, with\n"
    "nothing created; 130 when stopped by Ctrl-C (SIGINT), 143 when stopped by\n"
    "SIGTERM.\n";

// Wrapped by hand like the English text. A full-width character takes two terminal columns, so
// these lines hold fewer characters.
const char kCliUsageJapanese[] =
    "使い方: delver-cli [--children | --tree] [--select TEXT] [--dry-run [--null]]\n"
    "                   [--quiet] [--jobs N] [階層のオプション] SOURCE\n"
    "                   DESTINATION\n"
    "        delver-cli (--children | --tree) --list [--null] [階層のオプション]\n"
    "                   SOURCE\n"
    "        delver-cli --from-list FILE [--from0 | --outline] [--dry-run [--null]]\n"
    "                   [--quiet] [--jobs N] DESTINATION\n"
    "\n"
    "SOURCE のフォルダ自身（最後の名前。cp -r や rsync と同じ）か、--select で\n"
    "選んだ SOURCE の部分を、ドライブやサーバーのルートを除いて、DESTINATION の\n"
    "中に入れ子のフォルダとして作成します。DESTINATION がなくても、その親フォルダ\n"
    "があれば DESTINATION を作成します。作成するのはフォルダだけで、ファイルの\n"
    "読み書き・移動・削除はしません。\n"
    "\n"
    "  --children      選択部分の下に SOURCE の直下のサブフォルダも作成する\n"
    "  --tree          選択部分の下に SOURCE のサブフォルダの階層全体も作成する\n"
    "  --select TEXT   SOURCE の選択部分（SOURCE の中にある文字列。省略時は\n"
    "                  SOURCE の最後の名前。ルート・.・.. なら空）。SOURCE 全体\n"
    "                  ならそのパス全体を作成する。--children か --tree で TEXT が\n"
    "                  空なら、サブフォルダを DESTINATION の直下に作成する\n"
    "  --dry-run       作成するはずのフォルダを表示するだけで、何も作成しない\n"
    "  -0, --null      --dry-run か --list で、各フォルダを改行ではなく NUL で\n"
    "                  区切り、エスケープせずそのまま出力する（xargs -0 用）\n"
    "  --quiet         集計を表示せず、失敗だけを表示する\n"
    "  --jobs N        N 個の作業でツリーを分担して作る（1: ひとつずつ）。既定では\n"
    "                  SOURCE か DESTINATION がネットワークや FUSE にあれば 16、\n"
    "                  ローカルディスクなら 4\n"
    "  --help          この説明を表示する\n"
    "  --version       バージョンを表示する\n"
    "  --              オプションの終わり\n"
    "\n"
    "階層のオプション（--children か --tree と一緒に指定）:\n"
    "  --exclude PATTERN\n"
    "                  PATTERN に合うフォルダとその下を作成しない（複数指定可）。\n"
    "                  PATTERN は .gitignore の 1 行と同じに読む。「/」のない\n"
    "                  PATTERN はどの深さの名前にも合い、先頭か途中の「/」（と\n"
    "                  「./」）は選択部分の下の階層の最上位に固定する。末尾の\n"
    "                  「/」1 つは意味を変えない。* ? [a-z] [!x] [[:alpha:]] は\n"
    "                  名前の中（? と [...] はバイトでなく 1 文字）、** は任意の\n"
    "                  数の階層に合い、\\ は次の文字をそのまま表す。!PATTERN は\n"
    "                  前のパターンが除いたものを戻す。最後に合ったパターンが\n"
    "                  決め、除いたフォルダの下は戻らない。決して合わない\n"
    "                  パターンは警告する。英字の大小は Windows でだけ区別せず、\n"
    "                  Windows では \\ は区切り\n"
    "  --exclude-from FILE\n"
    "                  FILE の各行をパターンとする（.gitignore と同じに読み、# で\n"
    "                  始まる行は注釈、末尾の空白は除く）。4 MiB まで\n"
    "  --exclude-vcs   .git、.hg、.svn、.bzr、_darcs、CVS を作成しない\n"
    "  --max-depth N   選択部分の下に SOURCE の階層を N 段まで作成する（1 は直下の\n"
    "                  サブフォルダだけ）。--children は --tree --max-depth 1 と同じ\n"
    "  --times         作成した各フォルダに、サブフォルダを作成し終えてから元の\n"
    "                  フォルダの更新日時（Windows では作成日時も）を設定する。\n"
    "                  既にあったフォルダは変更しない\n"
    "  --perms         作成した各フォルダに元のフォルダのアクセス権を設定する:\n"
    "                  umask にかかわらず setgid・sticky を含むモードと、\n"
    "                  ACL（アクセスとデフォルト）をそのまま。Windows では隠し・\n"
    "                  システム・読み取り専用・インデックスなしの属性と DACL の\n"
    "                  明示的なエントリ。サブフォルダの後に設定するので読み取り\n"
    "                  専用のフォルダも作れる\n"
    "  --owner         作成した各フォルダに元のフォルダの所有者とグループを最後に\n"
    "                  設定する。root か CAP_CHOWN（Windows では復元の特権を持つ\n"
    "                  管理者としての実行）が必要で、なければ何も作成しない\n"
    "  --xattrs        作成した各フォルダに元のフォルダの user 名前空間の拡張属性\n"
    "                  （root なら trusted と security も）をそのまま設定する。\n"
    "                  Windows では使えない\n"
    "  -a, --archive   --times --perms --xattrs と、フォルダを他のユーザーに渡せる\n"
    "                  ときは --owner も（Windows では --xattrs なし）。これらの\n"
    "                  オプションは選択部分のフォルダにも、SOURCE の同じ位置の\n"
    "                  フォルダから設定する\n"
    "  --list          何も作成せず DESTINATION も取らない。作成するはずのフォルダを\n"
    "                  SOURCE からの相対パスで 1 行ずつ表示する（必要な名前は C 言語\n"
    "                  風に \"...\" で囲む。--null なら NUL で区切り、そのまま出力）。\n"
    "                  --from-list で使う\n"
    "\n"
    "一覧からの作成:\n"
    "  --from-list FILE\n"
    "                  FILE（- なら標準入力）に 1 行ずつ書かれた相対パスのフォルダ\n"
    "                  を DESTINATION の中に作成する。「/」と「\\」はどちらも名前の\n"
    "                  区切り。「#」で始まる行は注釈。\"...\" で囲んだ行は --list の\n"
    "                  書き方で読む。先に一覧全体を確かめ、誤りのある行があれば何も\n"
    "                  作成しない\n"
    "  --from0         一覧の各項目は NUL で区切られている（--list --null の出力）。\n"
    "                  項目はそのまま使う: 「\\」を含む名前はこれで指定する\n"
    "  --outline       一覧は字下げの階層: 字下げした行（タブか空白のどちらか一方\n"
    "                  で）は、それより字下げの浅い直前の行の下に作成する\n"
    "\n"
    "リンク: SOURCE の中のシンボリックリンクは階層のフォルダとして扱わない\n"
    "（作成も進入もしない）。DESTINATION までの道とその中では、リンクが自分か\n"
    "root のもので、それを置いたフォルダを他の誰も変更できない場合（自分か root\n"
    "のもので、グループにも他人にも書き込めないか、スティッキー）だけリンクを\n"
    "たどる（リンク先をたどる途中のリンクも同じ）。それ以外のリンクがあれば\n"
    "その階層で止め、その下には何も作成しない。SOURCE は指定どおりにたどる。\n"
    "Windows では SOURCE の中のジャンクションは名前だけ作成し、中には入らない。\n"
    "\n"
    "表示する名前の制御文字、UTF-8 でないバイト、双方向制御文字、バックスラッシュは\n"
    "エスケープして表示する（\\e、\\n、\\x7f、\\u202e、\\\\ など。Windows では\n"
    "区切りのバックスラッシュはそのまま）。\n"
    "\n"
    "Ctrl-C（SIGINT）か SIGTERM で、次のフォルダに進む前に止まる。作成した\n"
    "フォルダはそのまま残り、集計に中断したことを表示する。もう一度 Ctrl-C を\n"
    "押すと、すぐに終了する。\n"
    "\n"
    "終了ステータス: 0 は求めたフォルダがすべて最後にある場合、1 は作成できな\n"
    "かったフォルダがある場合や階層を一部作成できなかった場合、2 は使い方や入力の\n"
    "誤りや、--tree で DESTINATION が SOURCE と同じかその中にある場合（何も作成\n"
    "しない）、130 は Ctrl-C（SIGINT）で、143 は SIGTERM で止まった場合。\n";

namespace {

// A message box has room for a few lines; the rest is counted.
constexpr std::size_t kShownFailures = 5;

bool Japanese(Language language) { return language == Language::kJapanese; }

// Turns the numeric error of a Status into system text, chosen by its domain. It ignores the
// Language, so the text comes in the system's own language. When the system gives no text, it
// falls back to a generic text with the number.
std::string SystemText(const Status& status) {
#ifdef _WIN32
  if (status.domain == Status::kWin32) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // text, which is why &text is cast. A language id of 0 lets the system choose. n is the length
    // in wide characters, and 0 means failure.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, status.error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n != 0 && text != nullptr) {
      // Trailing carriage returns, line feeds and spaces are trimmed from the view before
      // conversion, so the text fits inside a longer line.
      PathView view(text, n);
      // The system's texts end in a line break.
      while (!view.empty() &&
             (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
        view.remove_suffix(1);
      }
      out = ToUtf8(view);
    }
    // The buffer is freed whether or not it produced text, after ToUtf8 has built its own string
    // from it.
    if (text != nullptr) LocalFree(text);
    if (!out.empty()) return out;
    return "Windows error " + std::to_string(status.error);
  }
#endif
  // errno codes go through strerror. A null or empty result gives "error N" instead.
  if (status.domain == Status::kErrno) {
    const char* text = std::strerror(static_cast<int>(status.error));
    if (text != nullptr && *text != '\0') return text;
    return "error " + std::to_string(status.error);
  }
  // Reached for any other domain, including kWin32 codes on systems other than Windows, where
  // FormatMessageW is not used.
  return "Windows error " + std::to_string(status.error);
}

// The folders a filter left out, where there were any.
std::string Excluded(const Report& report, Language language) {
  // Returns an empty string when nothing was excluded, so Summary adds nothing for a run without
  // filters.
  if (report.excluded == 0) return {};
  return (Japanese(language) ? "、除外 " : ", left out ") + std::to_string(report.excluded);
}

}  // namespace

// Only the first two characters are compared: "ja_JP.UTF-8" gives Japanese, while "C", "en_US" or
// a null name gives English. A one-letter "j" does not match, because strncmp compares its
// terminating NUL with "a".
Language LanguageOfLocale(const char* name) {
  if (name == nullptr) return Language::kEnglish;
  return std::strncmp(name, "ja", 2) == 0 ? Language::kJapanese : Language::kEnglish;
}

// On Windows the user's UI language decides. Elsewhere the locale variables decide, and the result
// is English when none of them is set.
Language CommandLineLanguage() {
#ifdef _WIN32
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::kJapanese
                                                                    : Language::kEnglish;
#else
  // As the C library picks the messages' locale: the first of these that is set and
  // not empty.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable is skipped, but the first one that is set decides even when it is not
    // Japanese. With LC_MESSAGES=C and LANG=ja_JP, the result is English.
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return Language::kEnglish;
#endif
}

// Also gives texts for kOk and kExists, so it serves success lines as well as failures. Only
// kSystem depends on the error number.
std::string Describe(const Status& status, Language language) {
  const bool ja = Japanese(language);
  switch (status.code) {
    case Status::kOk:
      return ja ? "作成しました" : "created";
    case Status::kExists:
      return ja ? "既にあります" : "there already";
    case Status::kFileInTheWay:
      return ja ? "同名のフォルダ以外の項目があります"
                : "something that is not a folder has this name";
    case Status::kLinkInTheWay:
      return ja ? "同名のリンクがあります（リンク先には作成しません）"
                : "a link has this name (nothing is created where it leads)";
    case Status::kForeignLink:
      return ja ? "他のユーザーのリンク、または他人が変更できるフォルダの中のリンクがあります"
                  "（リンク先には作成しません）"
                : "another user's link, or one in a folder others may change, has this name "
                  "(it is not followed)";
    case Status::kMoved:
      return ja ? "作業中にフォルダが移動または置き換えられたため、残りのサブフォルダは作成していま"
                  "せん"
                : "the folder was moved or replaced during the work; its remaining subfolders "
                  "were not created";
    case Status::kIntoSource:
      return ja ? "リンク先が元のフォルダの中にあります" : "the link leads into the source folder";
    case Status::kLoop:
      return ja ? "上の階層と同じフォルダのため中には入りません"
                : "the same folder as one above it (not entered)";
    case Status::kReservedName:
      return ja ? "Windows が装置に使う名前のため作成できません"
                : "Windows keeps this name for a device";
    case Status::kSystem:
      return SystemText(status);
    case Status::kNoAnswer:
      return ja ? "ファイルシステムが応答しないため、待たずに中止しました"
                : "the file system did not answer; the stop did not wait for it";
    case Status::kCaseTwin:
      return ja ? "作成先は大文字と小文字を区別しないため、名前が大文字・小文字だけ違う元のフォルダ"
                  "（この階層にあります）と同じフォルダになります"
                : "the destination does not tell letter case apart, and another source folder "
                  "here differs from this name only in case: both become this one folder";
  }
  // Reached only for a code outside the listed cases, and gives an empty text.
  return {};
}

// Appends a note when the failure also kept the subfolders below it from being made.
std::string DescribeFailure(const Failure& failure, Language language) {
  std::string text = Describe(failure.status, language);
  if (failure.left_out_below) {
    text += Japanese(language) ? "（この下のフォルダは作成していません）"
                               : " (nothing below it was created)";
  }
  return text;
}

// shown_path is used only for the two source errors, and is put in as the caller prepared it.
std::string DescribeRefusal(const Refusal& refusal, const std::string& shown_path,
                            Language language) {
  const bool ja = Japanese(language);
  switch (refusal.kind) {
    case Refusal::kParentComponent:
      return ja ? "選択した部分に「.."
                  "」が含まれています。作成先の外にフォルダを作ることになるため、作成しません。"
                : "the marked part holds \"..\", which would create folders outside the "
                  "destination; nothing was created";
    case Refusal::kNoDestination:
      return ja ? "作成先のフォルダが指定されていません。" : "no destination folder is given";
    case Refusal::kSourceMissing: {
      std::string text = ja ? "元のフォルダが見つかりません：" : "source folder not found: ";
      text += shown_path;
      // The cause is added in parentheses only when it holds a failure, so a missing source with
      // no recorded cause shows just the path.
      if (refusal.cause.failed()) {
        text += ja ? "（" + Describe(refusal.cause, language) + "）"
                   : " (" + Describe(refusal.cause, language) + ")";
      }
      return text;
    }
    case Refusal::kSourceNotFolder:
      return (ja ? "元のパスはフォルダではありません：" : "the source is not a folder: ") +
             shown_path;
    case Refusal::kIntoSource:
      return ja ? "作成先が元のフォルダと同じか、その中にあるため、何も作成しません。"
                : "the destination is the source folder or lies inside it; nothing was created";
    // The required right differs by platform, so the text is chosen when the code is compiled.
    case Refusal::kCannotGiveAway:
#ifdef _WIN32
      return ja ? "所有者を引き継ぐには、復元の特権（SeRestorePrivilege）を持つ管理者として実行する"
                  "必要があります。何も作成していません。"
                : "carrying the owner needs an elevated run with the restore privilege "
                  "(SeRestorePrivilege); nothing was created";
#else
      return ja ? "所有者を引き継ぐには、フォルダを他のユーザーに渡す権利（root か CAP_CHOWN）が"
                  "必要です。何も作成していません。"
                : "carrying the owner needs the right to give folders away (root or "
                  "CAP_CHOWN); nothing was created";
#endif
    case Refusal::kNoXattrs:
      return ja ? "このシステムのフォルダには拡張属性の名前空間がないため、拡張属性は引き継げま"
                  "せん。何も作成していません。"
                : "folders on this system have no namespace of extended attributes to "
                  "carry; nothing was created";
  }
  return {};
}

// Used when the destination lies in the source but the chain itself was still made. This differs
// from the kIntoSource refusal, where nothing at all is created.
std::string TreeRefusal(Language language) {
  return Japanese(language)
             ? "作成先が元のフォルダと同じか、その中にあるため、下の階層は作成しませんでした。"
             : "the destination is the source folder or lies inside it; no subfolders were "
               "created";
}

// Builds the Japanese message-box text. Its sections are the stop, the refused tree and the
// failures, in that order, separated by blank lines. The result is empty when none applies.
std::string ReportMessage(const Report& report) {
  std::string m;
  if (report.stopped) {
    m = "中止しました。作成したフォルダ: " + std::to_string(report.created) + " 件";
  }
  if (report.tree_refused) {
    if (!m.empty()) m += "\n\n";
    m += TreeRefusal(Language::kJapanese);
  }
  if (report.failed == 0) return m;
  if (!m.empty()) m += "\n\n";
  m += "一部のフォルダを作成できませんでした（" + std::to_string(report.failed) + " 件）。";
  // At most kShownFailures entries are listed, and fewer when first_failures holds fewer.
  const std::size_t shown = std::min(report.first_failures.size(), kShownFailures);
  for (std::size_t i = 0; i < shown; ++i) {
    m += "\n\n";
    m += ToUtf8(report.first_failures[i].path);
    // A full-width space indents each description under its path.
    m += "\n　";
    m += DescribeFailure(report.first_failures[i], Language::kJapanese);
  }
  // The remainder is counted from report.failed, not from first_failures. With 8 failures and 5
  // shown, the message ends with "ほか 3 件".
  if (report.failed > shown) m += "\n\nほか " + std::to_string(report.failed - shown) + " 件";
  return m;
}

// dry_run changes only the verbs, not the counts. For example, 3 created, 1 existing, 0 failed and
// 2 excluded in a real English run reads "created 3, there already 1, failed 0, left out 2".
std::string Summary(const Report& report, bool dry_run, Language language) {
  const std::string created = std::to_string(report.created);
  const std::string existed = std::to_string(report.existed);
  const std::string failed = std::to_string(report.failed);
  if (Japanese(language)) {
    return (dry_run ? "作成予定 " : "作成 ") + created +
           (report.made_destination ? "（DESTINATION を含む）" : "") + "、既存 " + existed +
           (dry_run ? "、失敗予定 " : "、失敗 ") + failed + Excluded(report, language) +
           (report.stopped ? "（中断）" : "");
  }
  return (dry_run ? "would create " : "created ") + created +
         (report.made_destination ? " (DESTINATION among them)" : "") + ", there already " +
         existed + (dry_run ? ", would fail " : ", failed ") + failed + Excluded(report, language) +
         (report.stopped ? ", interrupted" : "");
}

// shown_path is inserted as given, followed by the failure's description in the same language.
std::string FailureLine(const std::string& shown_path, const Failure& failure, Language language) {
  return (Japanese(language) ? "失敗: " : "failed: ") + shown_path + ": " +
         DescribeFailure(failure, language);
}

// Returns a pointer to a static array, valid for the whole run.
const char* CliUsage(Language language) {
  return Japanese(language) ? kCliUsageJapanese : kCliUsageEnglish;
}

// error.argument names the option concerned, error.other names the conflicting or required option,
// and error.limit holds the largest allowed number.
std::string DescribeUsageError(const UsageError& error, Language language) {
  const bool ja = Japanese(language);
  const std::string& a = error.argument;
  switch (error.kind) {
    case UsageError::kNone:
      return {};
    case UsageError::kUnknownOption:
      return (ja ? "不明なオプション: " : "unknown option: ") + a;
    case UsageError::kOptionNeedsValue:
      return ja ? a + " には値が必要です" : a + " needs a value";
    case UsageError::kJobsOutOfRange:
      return ja ? "--jobs には 1 から " + std::to_string(error.limit) +
                      " までの数を指定してください"
                : "--jobs takes a number from 1 to " + std::to_string(error.limit);
    case UsageError::kChildrenAndTree:
      return ja ? "--children と --tree は同時に指定できません"
                : "--children and --tree cannot be given together";
    case UsageError::kNullNeedsDryRun:
      return ja ? "--null は --dry-run か --list と一緒に指定してください"
                : "--null needs --dry-run or --list";
    case UsageError::kTooFewPaths:
      return ja ? "SOURCE と DESTINATION が必要です" : "SOURCE and DESTINATION are needed";
    case UsageError::kTooManyPaths:
      return ja ? "パスは SOURCE と DESTINATION の二つだけです"
                : "only SOURCE and DESTINATION are taken, not more paths";
    case UsageError::kEmptySource:
      return ja ? "SOURCE が空です" : "SOURCE is empty";
    case UsageError::kEmptyDestination:
      return ja ? "DESTINATION が空です" : "DESTINATION is empty";
    case UsageError::kSelectionNotInSource:
      return ja ? "--select の TEXT が SOURCE の中にありません"
                : "the --select TEXT does not occur in SOURCE";
    case UsageError::kNothingToCreate:
      return ja ? "exit: --children か --tree なしで選択部分が空（--select の TEXT が空か、"
                  "SOURCE がルート・「.」・「..」）だと、作成するものがありません"
                : "exit: an empty marked part (an empty --select TEXT, or a SOURCE that is "
                  "a root, \".\" or \"..\") leaves nothing to create without --children or "
                  "--tree";
    case UsageError::kOptionsConflict:
      return ja ? a + " と " + error.other + " は同時に指定できません"
                : a + " and " + error.other + " cannot be given together";
    case UsageError::kNeedsTreeMode:
      return ja ? a + " は --children か --tree と一緒に指定してください"
                : a + " needs --children or --tree";
    case UsageError::kNeedsOption:
      return ja ? a + " は " + error.other + " と一緒に指定してください"
                : a + " needs " + error.other;
    case UsageError::kNumberOutOfRange:
      return ja ? a + " には 1 から " + std::to_string(error.limit) + " までの数を指定してください"
                : a + " takes a number from 1 to " + std::to_string(error.limit);
    case UsageError::kListPaths:
      return ja ? "--list には SOURCE だけを指定します（DESTINATION は不要）"
                : "--list takes SOURCE only, no DESTINATION";
    case UsageError::kFromListPaths:
      return ja ? "--from-list には DESTINATION だけを指定します（SOURCE は不要）"
                : "--from-list takes DESTINATION only, no SOURCE";
  }
  return {};
}

std::string SeeHelp(Language language) {
  return Japanese(language) ? "詳しくは 'delver-cli --help' を参照してください。"
                            : "Try 'delver-cli --help'.";
}

// Text for the window program when neither DISPLAY nor WAYLAND_DISPLAY is set.
const char kNoDesktop[] =
    "delver: delver is a window program and needs a desktop session (DISPLAY or "
    "WAYLAND_DISPLAY), and neither is set; without one, use delver-cli";

// kNotFound has its own text. Any other failure is treated as the viewer failing to start, and the
// platform's viewer is named, followed by the file after a CRLF line break.
std::string HelpFailureMessage(HelpFailure failure, const std::string& file, Language language) {
  const bool japanese = language == Language::kJapanese;
  if (failure == HelpFailure::kNotFound) {
    return japanese ? "「how to use DV.txt」が見つかりません。\r\n"
                      "現在のフォルダにも、プログラムのフォルダにも、インストール先のフォルダにも"
                      "ありません。"
                    : "\"how to use DV.txt\" was not found: it is in neither the current folder, "
                      "the program's folder nor the folder it was installed to.";
  }
#ifdef _WIN32
  const char* viewer_ja = "メモ帳（notepad.exe）を起動できませんでした。";
  const char* viewer_en = "Notepad (notepad.exe) could not be started.";
#else
  const char* viewer_ja = "デスクトップにテキストを表示するプログラムがありません（xdg-open）。";
  const char* viewer_en = "The desktop has no program that shows a text file (xdg-open).";
#endif
  return japanese ? std::string("「how to use DV.txt」を表示するプログラムがありません。\r\n") +
                        viewer_ja + "\r\n" + file
                  : std::string("No program could show \"how to use DV.txt\". ") + viewer_en +
                        "\r\n" + file;
}

// Japanese only. Describe gives the reason, and the request to choose the drive again follows on a
// new line.
std::string DriveMessage(const Status& status) {
  return Describe(status, Language::kJapanese) + "\r\nドライブを選択し直してください。";
}

const char kStopping[] = "中止しています。作業中のフォルダが終わるまでお待ちください。";

// Japanese only, with the three counts separated by full-width spaces.
std::string ProgressCounts(std::uint64_t created, std::uint64_t existed, std::uint64_t failed) {
  return "作成 " + std::to_string(created) + " 件　既存 " + std::to_string(existed) + " 件　失敗 " +
         std::to_string(failed) + " 件";
}

// per_second is taken as the caller computed it. For example, 1200 created at 300 per second in a
// real English run reads "created 1200 (300/s)".
std::string TerminalProgress(std::uint64_t created, std::uint64_t per_second, bool dry_run,
                             Language language) {
  if (Japanese(language)) {
    return (dry_run ? "作成予定 " : "作成 ") + std::to_string(created) + "（" +
           std::to_string(per_second) + "/秒）";
  }
  return (dry_run ? "would create " : "created ") + std::to_string(created) + " (" +
         std::to_string(per_second) + "/s)";
}

}  // namespace delver::messages
